#include <cstdio>

int main()
{
    std::puts("The ZOLT I simulator's windows are not built yet; only the processor core exists.");
    return 0;
}
