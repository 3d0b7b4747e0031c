// Runs a program one instruction at a time and prints the name of each of its functions the
// first time one of its instructions runs: the functions a call runs, in the order it first
// runs them, as the processor at hand runs them (the string functions' variants it picks, its
// maker's start-up paths). scripts/startup-order.sh lays the tools' code out in that order.
//
//     nm -n -S --defined-only PROGRAM > symbols
//     first-run symbols PROGRAM ARGUMENTS...
//
// Only the program's own code is followed (it is a static program: no shared library runs), and
// only the process it starts.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

struct function {
    unsigned long start, end;
    char name[256];
    int printed;
};

static int by_start(const void* a, const void* b)
{
    const struct function *x = a, *y = b;
    return x->start < y->start ? -1 : x->start > y->start;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: first-run SYMBOLS PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    FILE* symbols = fopen(argv[1], "r");
    if (!symbols) {
        perror(argv[1]);
        return 1;
    }
    size_t count = 0, capacity = 1024;
    struct function* functions = malloc(capacity * sizeof *functions);
    char line[1024];
    while (fgets(line, sizeof line, symbols)) {
        unsigned long start, size;
        char type, name[256];
        if (sscanf(line, "%lx %lx %c %255s", &start, &size, &type, name) != 4 || !strchr("tTwW", type) || !size)
            continue;
        if (count == capacity)
            functions = realloc(functions, (capacity *= 2) * sizeof *functions);
        functions[count] = (struct function){start, start + size, "", 0};
        strcpy(functions[count++].name, name);
    }
    fclose(symbols);
    qsort(functions, count, sizeof *functions, by_start);

    const pid_t pid = fork();
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, 0, 0);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status))
        return 1;
    // The program's load address: where its first mapping begins.
    char maps[64];
    snprintf(maps, sizeof maps, "/proc/%d/maps", (int)pid);
    FILE* in = fopen(maps, "r");
    unsigned long base = 0;
    while (in && fgets(line, sizeof line, in) && !base)
        if (strstr(line, argv[2]))
            sscanf(line, "%lx", &base);
    if (in)
        fclose(in);
    size_t last = count;  // the function the previous instruction was in
    while (ptrace(PTRACE_SINGLESTEP, pid, 0, 0) == 0 && waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        struct user_regs_struct regs;
        ptrace(PTRACE_GETREGS, pid, 0, &regs);
        const unsigned long at = regs.rip - base;
        if (last < count && at >= functions[last].start && at < functions[last].end)
            continue;
        size_t lo = 0, hi = count;  // the first function that starts after `at`
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (functions[mid].start <= at)
                lo = mid + 1;
            else
                hi = mid;
        }
        last = count;
        if (lo > 0 && at < functions[lo - 1].end) {
            last = lo - 1;
            if (!functions[last].printed) {
                functions[last].printed = 1;
                printf("%s\n", functions[last].name);
            }
        }
    }
    return 0;
}
