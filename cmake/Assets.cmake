# The artwork and typeface, compiled in as binary data (namespace LumetoAssets).
file(GLOB LUMETO_ASSET_FILES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/assets/*.png
    ${CMAKE_SOURCE_DIR}/assets/*.jpg)

if(LUMETO_ASSET_FILES AND NOT TARGET LumetoAssets)
    juce_add_binary_data(LumetoAssets NAMESPACE LumetoAssets SOURCES ${LUMETO_ASSET_FILES})
    # The LV2 module is a shared object, so everything linked into it must be PIC.
    set_target_properties(LumetoAssets PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_definitions(LumetoAssets INTERFACE LUMETO_HAS_ASSETS=1)
endif()
