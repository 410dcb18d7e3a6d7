# The exported C functions and the plug-in library built from them.
#
# ModelExporterCInterface: the sixty functions with C linkage, their
# conversions and the test hook, as an object library: the plug-in library
# and the in-process tests each link its objects. libCorvaneModelExporter.so: every static library of the export
# road linked in with the schema code once; a version script keeps exactly
# the sixty functions and the QWinWidget class global, everything else
# local, so the library neither exports nor interposes anything more.
add_library(ModelExporterCInterface OBJECT
  include/CorvaneModelExporter.h
  ModelExporterCInterface.cpp ModelExporterCInterface.h
  ModelExporterCInterface_Conversions.cpp)
target_include_directories(ModelExporterCInterface PUBLIC
  "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/include")
target_link_libraries(ModelExporterCInterface PUBLIC ModelExporterUI Qt5::Widgets)
set_target_properties(ModelExporterCInterface PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(ModelExporterCInterface PRIVATE CORVANE_MODEL_EXPORTER_BUILD)

set(ME_PLUGIN_VERSION_SCRIPT "${CMAKE_CURRENT_SOURCE_DIR}/CorvaneModelExporter.map")
add_library(CorvaneModelExporter SHARED "${CMAKE_CURRENT_SOURCE_DIR}/include/CorvaneModelExporter.h")
set_target_properties(CorvaneModelExporter PROPERTIES
  LINKER_LANGUAGE CXX
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  PUBLIC_HEADER "${CMAKE_CURRENT_SOURCE_DIR}/include/CorvaneModelExporter.h"
  LINK_DEPENDS "${ME_PLUGIN_VERSION_SCRIPT}")
target_link_libraries(CorvaneModelExporter PRIVATE q4pb ModelExporterCInterface)
# -z nodelete: the library stays mapped once loaded, whatever the host's
# dlclose. Libraries it leaves loaded (log4cxx, Qt, protobuf) keep pointers
# into it (an appender, the Qt application and its factory, the schema
# descriptors), and loading it again re-registers nothing.
target_link_options(CorvaneModelExporter PRIVATE
  "LINKER:--version-script=${ME_PLUGIN_VERSION_SCRIPT}" "LINKER:--no-undefined" "LINKER:-z,nodelete")

include(GNUInstallDirs)
install(TARGETS CorvaneModelExporter
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  PUBLIC_HEADER DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
