# The Windows installer from this cross build: `cmake --build <dir> --target msi`
# gives <dir>/pellavox-<version>-x64.msi, or -x86.msi from the 32-bit build
# (wixl and msibuild, Debian's wixl and msitools packages).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(PELLAVOX_MSI_ARCH x86)
else()
  set(PELLAVOX_MSI_ARCH x64)
endif()
set(PELLAVOX_MSI ${CMAKE_BINARY_DIR}/pellavox-${PROJECT_VERSION}-${PELLAVOX_MSI_ARCH}.msi)
add_custom_command(
  OUTPUT ${PELLAVOX_MSI}
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/build-msi.sh $<TARGET_FILE_DIR:pellavoxserver>
          ${PROJECT_VERSION} ${PELLAVOX_MSI}
  DEPENDS pellavoxserver kelbo ${CMAKE_CURRENT_SOURCE_DIR}/windows/pellavox.wxs
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/build-msi.sh ${PROJECT_SOURCE_DIR}/packaging/server.conf
  COMMENT "Windows installer ${PELLAVOX_MSI}"
  VERBATIM)
add_custom_target(msi DEPENDS ${PELLAVOX_MSI})
