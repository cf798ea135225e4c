#pragma once

// The build passes the project's name, maker and version (CMakeLists.txt).
#if ! defined(GLIMRA_PRODUCT_NAME) || ! defined(GLIMRA_MAKER) || ! defined(GLIMRA_VERSION_MINOR)
#    error "the product's identity must be defined by the build"
#endif

/** The product's identity, as every format shows it. */
namespace Product
{
    inline constexpr const char* name = GLIMRA_PRODUCT_NAME;
    inline constexpr const char* maker = GLIMRA_MAKER;
    inline constexpr const char* version = GLIMRA_VERSION;

    inline constexpr int majorVersion = GLIMRA_VERSION_MAJOR;
    inline constexpr int minorVersion = GLIMRA_VERSION_MINOR;
    inline constexpr int patchVersion = GLIMRA_VERSION_PATCH;
}
