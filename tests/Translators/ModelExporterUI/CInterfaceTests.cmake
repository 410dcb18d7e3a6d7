# The exported C functions driven in process through the test hook, and
# models exported through them in one session and sent again in the next,
# and objects bound to meshes their export did not store.
me_add_test(CInterfaceTest
  SOURCES CInterfaceTest.cpp CInterfaceReexportTest.cpp CInterfaceMeshBindingTest.cpp
  LIBS ExportTestKit ModelExporterCInterface Qt5::Widgets)
target_compile_definitions(CInterfaceTest PRIVATE
  "CORVANE_PUBLIC_HEADER=\"${PROJECT_SOURCE_DIR}/Translators/ModelExporterUI/include/CorvaneModelExporter.h\"")
# A first export killed at each of its commits (the schema updater's kill
# switch in a process of its own), then the next session's cache.
find_package(SQLite3 REQUIRED)
me_add_test(FirstExportKillTest
  SOURCES FirstExportKillTest.cpp "${PROJECT_SOURCE_DIR}/tools/schema-update/TestKillSwitch.cpp"
  LIBS ExportTestKit ModelExporterCInterface Qt5::Widgets SQLite::SQLite3)
target_include_directories(FirstExportKillTest PRIVATE "${PROJECT_SOURCE_DIR}/tools/schema-update")
# Preloaded into the killed host to stop it between two of its links.
add_library(KillAfterLink MODULE "${PROJECT_SOURCE_DIR}/tests/support/KillAfterLink.cpp")
target_link_libraries(KillAfterLink PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(FirstExportKillTest KillAfterLink)
target_compile_definitions(FirstExportKillTest PRIVATE "KILL_AFTER_LINK_LIBRARY=\"$<TARGET_FILE:KillAfterLink>\"")
# An export while another connection holds the stream's database: one
# case waits out the whole busy time.
me_add_test(CInterfaceLockTest
  SOURCES CInterfaceLockTest.cpp
  LIBS ExportTestKit ModelExporterCInterface Qt5::Widgets
  LABELS slow)

# Hosts in processes of their own exporting one file into one cache (the
# test program re-executes itself as the second host).
me_add_test(ConcurrentHostsTest
  SOURCES ConcurrentHostsTest.cpp
  LIBS ExportTestKit ModelExporterCInterface Qt5::Widgets Qt5::Sql)
target_include_directories(ConcurrentHostsTest PRIVATE "${PROJECT_SOURCE_DIR}/tools/tester-host")  # ChildProcess.h

# createModelExporter in a process that has no Qt application yet, or one of
# its own, against the stand-in desktop run as a program (each test in a
# fresh process, as ctest runs them).
if(EXISTS "${PROJECT_SOURCE_DIR}/tools/desktop-standin/CMakeLists.txt")
  me_add_test(CInterfaceStartupTest
    SOURCES CInterfaceStartupTest.cpp
    LIBS ModelExporterCInterface Qt5::Widgets)
  target_compile_definitions(CInterfaceStartupTest PRIVATE
    "STANDIN_DESKTOP_PROGRAM=\"$<TARGET_FILE:StandInDesktop>\"")
  target_include_directories(CInterfaceStartupTest PRIVATE "${PROJECT_SOURCE_DIR}/tools/tester-host")  # ChildProcess.h
  add_dependencies(CInterfaceStartupTest StandInDesktop)
endif()

# The session in a host whose application object is no QApplication (its
# own process: it makes that application object).
if(EXISTS "${PROJECT_SOURCE_DIR}/tools/desktop-standin/CMakeLists.txt")
  me_add_test(SessionWithoutWidgetsTest
    SOURCES SessionWithoutWidgetsTest.cpp
    LIBS ModelExporterUI DesktopStandIn)
endif()

# A host program loading the plug-in library, one start-up case per run, in
# a network namespace of its own where the machine allows one (the library
# looks for the desktop on the product's port).
if(EXISTS "${PROJECT_SOURCE_DIR}/tools/desktop-standin/CMakeLists.txt")
  add_executable(PluginHostStartup PluginHostStartup.cpp)
  target_include_directories(PluginHostStartup PRIVATE
    "${PROJECT_SOURCE_DIR}/Translators/ModelExporterUI/include" "${PROJECT_SOURCE_DIR}/tools/tester-host")
  target_link_libraries(PluginHostStartup PRIVATE Qt5::Widgets PkgConfig::LOG4CXX ${CMAKE_DL_LIBS})
  add_dependencies(PluginHostStartup CorvaneModelExporter StandInDesktop)
  foreach(case core-application library-path-null library-path-empty library-path-missing library-path-relative
               library-path-no-platforms library-path-no-plugin-files library-path-platforms-only
               library-path-minimal-only library-path-empty-plugin-variable quiet-before-session
               unload unload-reload-session unload-host-logs host-configures-log user-level-lines)
    add_test(NAME PluginHostStartup.${case}
      COMMAND bash "${PROJECT_SOURCE_DIR}/tools/tester-host/run-tester-test.sh" "$<TARGET_FILE:PluginHostStartup>"
              --library "$<TARGET_FILE:CorvaneModelExporter>" --standin "$<TARGET_FILE:StandInDesktop>" ${case})
    set_tests_properties(PluginHostStartup.${case} PROPERTIES
      LABELS "Translators/ModelExporterUI" TIMEOUT 300 RESOURCE_LOCK desktop-port-8084
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endif()

# The plug-in library exports the sixty functions and QWinWidget, nothing
# else; its header is C99 and C++17.
set(ME_PUBLIC_HEADER "${PROJECT_SOURCE_DIR}/Translators/ModelExporterUI/include/CorvaneModelExporter.h")
add_test(NAME PluginLibraryExports
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/CheckPluginExports.sh"
          "$<TARGET_FILE:CorvaneModelExporter>" "${ME_PUBLIC_HEADER}")
find_program(ME_C_COMPILER NAMES cc gcc)
if(ME_C_COMPILER)
  add_test(NAME PublicHeaderC99
    COMMAND "${ME_C_COMPILER}" -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -x c "${ME_PUBLIC_HEADER}")
endif()
add_test(NAME PublicHeaderCxx17
  COMMAND "${CMAKE_CXX_COMPILER}" -std=c++17 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -x c++
          "${ME_PUBLIC_HEADER}")
set_tests_properties(PluginLibraryExports PublicHeaderCxx17 PROPERTIES LABELS "Translators/ModelExporterUI")
if(ME_C_COMPILER)
  set_tests_properties(PublicHeaderC99 PROPERTIES LABELS "Translators/ModelExporterUI")
endif()

# Tags refused for their length through the exported functions: warnings,
# the commit's count and the version's description.
me_add_test(OverlongTagsTest
  SOURCES OverlongTagsTest.cpp
  LIBS ExportTestKit ModelExporterCInterface Qt5::Widgets)
# Thousands of tag names on one object and the other ways hosts tag
# objects, sent through the exported functions and read back stored.
me_add_test(ManyTagsTest
  SOURCES ManyTagsTest.cpp
  LIBS ExportTestKit ModelExporterCInterface Qt5::Widgets)
