// The keeper program's bytes (keeper.cpp), built on its own and carried
// here, so that tokendump needs no file beside it to find.

#ifndef TOKENDUMP_KEEPER
#error "TOKENDUMP_KEEPER names the keeper program to carry"
#endif

__asm__(".section .rodata\n"
        ".balign 64\n"
        ".globl tokendumpKeeperImage\n"
        ".hidden tokendumpKeeperImage\n"
        "tokendumpKeeperImage:\n"
        ".incbin \"" TOKENDUMP_KEEPER "\"\n"
        ".globl tokendumpKeeperImageEnd\n"
        ".hidden tokendumpKeeperImageEnd\n"
        "tokendumpKeeperImageEnd:\n"
        ".previous\n");
