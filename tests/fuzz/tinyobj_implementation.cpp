// tinyobjloader's own code, compiled here from Debian's header so that the
// fuzzer's coverage reaches into the parser; the main build links the
// library instead.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
