# romfold_library_package(<static> <shared> <header> <api-macro> <def> <description>):
# what makes one of the project's libraries a package for other build tools,
# the same for the encoder and the decoder. The shared library gets its
# Windows version resource and, from <def>, its MSVC import library; the
# calls <header> marks with <api-macro> must be those <def> lists, and they
# are left in <shared>_public_calls in the scope above the library's folder
# (for the install tests); both libraries and <header> are installed, the
# header under include/romfold. A macro, so that the list reaches that scope.
macro(romfold_library_package static shared header api_macro def description)
  romfold_version_resource(${shared} "${description}")
  romfold_public_calls(${header} ${api_macro} ${def} ${shared}_public_calls)
  set(${shared}_public_calls ${${shared}_public_calls} PARENT_SCOPE)
  romfold_msvc_import_library(${shared} ${def})
  install(TARGETS ${static} ${shared}
    EXPORT romfoldTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  )
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/romfold)
endmacro()
