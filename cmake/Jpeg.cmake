# libjpeg-turbo, cross-built by scripts/setup into build/deps/<arch>.
set(JPEG_PREFIX "" CACHE PATH "Prefix of the cross-built libjpeg-turbo")
find_library(JPEG_STATIC NAMES libjpeg.a PATHS ${JPEG_PREFIX}/lib ${JPEG_PREFIX}/lib64 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(jpeg_static STATIC IMPORTED GLOBAL)
set_target_properties(jpeg_static PROPERTIES IMPORTED_LOCATION ${JPEG_STATIC}
  INTERFACE_INCLUDE_DIRECTORIES ${JPEG_PREFIX}/include)
