# The program on a Linux desktop: its icon (rendered from the SVG at build time, embedded for the
# windows and installed in the hicolor theme), the desktop entry, the AppStream metadata, and
# where `cmake --install` puts them. Included from apps/desktop/CMakeLists.txt.
include(GNUInstallDirs)
find_program(MF_RSVG_CONVERT rsvg-convert)
if(NOT MF_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert renders the program's icon: install librsvg2-bin (scripts/setup)")
endif()

set(mf_app_id app.mirefolio.desktop)
set(mf_data_dir ${CMAKE_CURRENT_SOURCE_DIR}/data)
set(mf_icon_svg ${mf_data_dir}/${mf_app_id}.svg)
set(mf_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
set(mf_icon_pngs)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  set(png_dir ${mf_icon_dir}/${size}x${size}/apps)
  set(png ${png_dir}/${mf_app_id}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${png_dir}
    COMMAND ${MF_RSVG_CONVERT} --width ${size} --height ${size} --format png -o ${png} ${mf_icon_svg}
    DEPENDS ${mf_icon_svg}
    COMMENT "Rendering the ${size}px icon"
    VERBATIM)
  list(APPEND mf_icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

target_sources(mirefolio PRIVATE shell/window_identity.cpp)
set_source_files_properties(shell/window_identity.cpp PROPERTIES
  OBJECT_DEPENDS "${mf_icon_pngs}"
  COMPILE_DEFINITIONS "MF_ICON_DIR=\"${mf_icon_dir}\"")

install(TARGETS mirefolio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${mf_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${mf_data_dir}/${mf_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${mf_data_dir}/${mf_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

add_test(NAME desktop_entry_and_metadata
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/desktop_data_test.sh ${mf_data_dir} ${PROJECT_VERSION})
set_tests_properties(desktop_entry_and_metadata PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)

# The package builds, unpacks into a temporary root, starts there, and opens a note through GIO.
add_test(NAME desktop_package
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(desktop_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
