; SUBROUT.ZLT - subroutines: JSR, RTS and saving registers on the stack.
;
; The main program flashes two patterns in turn on the port A lights: $55 (PA0, PA2, PA4, PA6)
; and $AA (PA1, PA3, PA5, PA7), each for about half a second. It leaves the work to a subroutine,
; SHOW, which puts A on the lights and calls a second subroutine, DELAY, to wait. DELAY needs X
; for its count, so it saves A and X on the stack first and takes them back before it returns:
; the main program counts the pairs it has shown in X, and the count survives every call.
;
; Watch it in the register window (Show Registers): S drops from 01FF to 01F9 while DELAY runs
; (two return addresses and two saved registers on the stack) and is back at 01FF every time
; the main program goes on.
;
; Start it with: G 0 2 0 0 G.  Stop it with Reset.
;
; Assemble it with: zolt-asm subroutine.asm -o SUBROUT.ZLT --listing subroutine.hex

; The main program
        .org $0200
MAIN:   LDX #0          ; X counts the pairs of flashes shown
AGAIN:  LDA #%01010101  ; pattern 0101 0101
        JSR SHOW        ; pushes $02 $06 (the address of its own last byte)
        LDA #%10101010  ; pattern 1010 1010
        JSR SHOW
        INX             ; one more pair shown
        JMP AGAIN

; SHOW: put A on the lights and wait about half a second. A and X come back unchanged.
        .org $0300
SHOW:   STA PORT_A
        JSR DELAY       ; a subroutine may call another one
        RTS             ; back to the main program

; DELAY: wait. Saves A and X on the stack and restores them.
        .org $0310
DELAY:  PHA             ; save A
        TXA
        PHA             ; save X (by way of A)
        LDX #7          ; go 7 times round the loop below
WAIT:   DEX
        BNE WAIT
        PLA             ; X back (by way of A) ...
        TAX
        PLA             ; ... and A back: last saved, first restored
        RTS             ; back to SHOW
