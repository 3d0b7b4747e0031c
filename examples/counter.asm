; COUNTER.ZLT - a binary counter on the port A lights.
;
; The eight lights show a number in binary, PA0 (top) being the lowest bit and PA7 (bottom) the
; highest. It starts at 0 and goes up by one about every half second (25 instructions at 50 a
; second); after 255 (all eight lit) it goes round to 0 again.
;
; Start it with: G 0 2 0 0 G.  Stop it with Reset.
;
; Assemble it with: zolt-asm counter.asm -o COUNTER.ZLT --listing counter.hex

        .org $0200
START:  LDA #0
        STA PORT_A      ; all lights off: the count starts at 0
SHOW:   LDX #11         ; wait: go 11 times round the loop below
WAIT:   DEX             ; count down ...
        BNE WAIT        ; ... until X is zero
        INC PORT_A      ; add 1 to the number the lights show
        JMP SHOW        ; and wait again
