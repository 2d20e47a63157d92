// Prints whether the processor this runs on offers AVX2, by the same test the
// loader's choice between the render path's two copies rests on.
#include <cstdio>

int main() {
    __builtin_cpu_init();
    std::printf("avx2 %s\n", __builtin_cpu_supports("avx2") ? "yes" : "no");
    return 0;
}
