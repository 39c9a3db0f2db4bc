# Build time. Almost every file of ours starts by parsing the same Qt headers;
# they are parsed once per target into a precompiled header instead.
# ccache still serves these compilations when it is told that a precompiled
# header's defines and time macros may be trusted, and when GCC names the
# precompiled header in its preprocessed output (-fpch-preprocess).
include_guard(GLOBAL)

# Runs ccache with the settings that let it cache compilations that use a
# precompiled header.
function(vesk_ccache_for_pch target)
  if(NOT CCACHE_PROGRAM)
    return()
  endif()
  find_program(VESK_ENV_PROGRAM env)
  set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
    ${VESK_ENV_PROGRAM} CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CCACHE_PROGRAM})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess -Winvalid-pch>)
endfunction()

# The Qt headers of the modules the target links, precompiled for its C++
# files. Extra headers (e.g. the test library's) may follow.
function(vesk_precompile_qt target)
  # Qt headers nearly every file of ours includes, by module; a module's
  # headers are used only for targets that link it, so a target without the
  # widgets never sees a widget header through its precompiled header.
  set(VESK_PCH_Core
    <QtGlobal> <QObject> <QPointer> <QString> <QStringList> <QByteArray> <QList> <QVector> <QMap> <QHash>
    <QSet> <QVariant> <QDateTime> <QLocale> <QDir> <QFile> <QFileInfo> <QSettings> <QTimer> <QElapsedTimer>
    <QRegularExpression> <QUrl> <QTextStream> <QCoreApplication> <QDebug> <functional> <memory>)
  set(VESK_PCH_Network <QHostAddress> <QTcpSocket> <QTcpServer>)
  set(VESK_PCH_Widgets <QWidget> <QDialog> <QLabel> <QPushButton>)
  set(VESK_PCH_Test <QtTest> <QTemporaryDir>)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  set(headers ${VESK_PCH_Core})
  set(all_libs)
  # Follow our own libraries one level, so a target linking the caster
  # library gets the modules that library brings.
  foreach(lib ${libs} ${iface})
    list(APPEND all_libs ${lib})
    if(TARGET ${lib} AND NOT lib MATCHES "^Qt5::")
      get_target_property(sub ${lib} INTERFACE_LINK_LIBRARIES)
      if(sub)
        list(APPEND all_libs ${sub})
      endif()
    endif()
  endforeach()
  foreach(module Network Widgets Test)
    if("Qt5::${module}" IN_LIST all_libs)
      list(APPEND headers ${VESK_PCH_${module}})
    endif()
  endforeach()
  list(APPEND headers ${ARGN})
  # C++ files only; a '>' inside a generator expression must be spelled out.
  set(cxx_headers)
  foreach(h ${headers})
    string(REPLACE ">" "$<ANGLE-R>" h "${h}")
    list(APPEND cxx_headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${cxx_headers})
  vesk_ccache_for_pch(${target})
endfunction()

# Uses another target's precompiled header; both must compile with the same
# flags (defines that no Qt header reads may differ).
function(vesk_reuse_pch target from)
  target_precompile_headers(${target} REUSE_FROM ${from})
  vesk_ccache_for_pch(${target})
endfunction()

# What a library of ours gets: its Qt headers precompiled.
function(vesk_build_speed target)
  vesk_precompile_qt(${target})
endfunction()
