; CHASER.ZLT - a light chaser on port A.
;
; One light runs down the eight port A lights, from PA0 at the top to PA7 at the bottom, and then
; starts again at PA0. It moves on about every half second: each step takes 26 instructions and
; the simulator runs 50 instructions a second.
;
; Start it with: G 0 2 0 0 G.  Stop it with Reset.
;
; Assemble it with: zolt-asm chaser.asm -o CHASER.ZLT --listing chaser.hex

        .org $0200
START:  LDA #$01        ; the light at PA0 comes first
SHOW:   STA PORT_A      ; put the pattern on port A: the lights follow it
        LDX #11         ; wait: go 11 times round the loop below
WAIT:   DEX             ; count down ...
        BNE WAIT        ; ... until X is zero (the assembler counts the offset: back 3 bytes)
        ASL A           ; move the light on, to the next line down
        BNE SHOW        ; show it, unless it fell off the end past PA7 ...
        JMP START       ; ... then begin again at PA0
