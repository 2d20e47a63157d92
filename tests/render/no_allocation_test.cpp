// Counts every heap allocation of the process while a whole picture renders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "render/frame_buffer.h"
#include "render/render_step.h"
#include "scene/builtin_scene.h"

namespace {

long g_allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace lumbox {
namespace {

TEST(RenderPath, AWholePictureAllocatesNothing) {
    BuildScene();
    const long built = g_allocations;
    EXPECT_GT(built, 0);  // the counter does see the scene's own allocations

    ResetRender();
    int steps = 0;
    while (RenderStep()) ++steps;
    const long during = g_allocations - built;

    EXPECT_EQ(steps + 1, 65536);
    EXPECT_EQ(during, 0);
    DestroyScene();
}

}  // namespace
}  // namespace lumbox
