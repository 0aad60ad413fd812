# The Debian package: program and simulated reader in /usr/lib/pellavox, the
# settings as a conffile in /etc/pellavox, logs in /var/log/pellavox, a
# systemd unit. The program finds its config/ and logs/ folders beside
# itself, so those two names are links to the Debian places: the program
# reads and writes exactly as on Windows.
set(PELLAVOX_DEB_DIR ${CMAKE_CURRENT_SOURCE_DIR}/debian)
set(PELLAVOX_DEB_STAGE ${CMAKE_CURRENT_BINARY_DIR}/deb-stage)

install(TARGETS pellavoxserver RUNTIME DESTINATION lib/pellavox COMPONENT gateway)
install(TARGETS kelbo LIBRARY DESTINATION lib/pellavox COMPONENT gateway)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/server.conf DESTINATION /etc/pellavox
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT gateway)
install(FILES ${PELLAVOX_DEB_DIR}/pellavoxserver.service DESTINATION /lib/systemd/system
        COMPONENT gateway)

# The links and the compressed changelog are made at configure time and
# installed as they are (file(INSTALL) keeps a link a link).
file(MAKE_DIRECTORY ${PELLAVOX_DEB_STAGE})
file(CREATE_LINK /etc/pellavox ${PELLAVOX_DEB_STAGE}/config SYMBOLIC)
file(CREATE_LINK /var/log/pellavox ${PELLAVOX_DEB_STAGE}/logs SYMBOLIC)
install(FILES ${PELLAVOX_DEB_STAGE}/config ${PELLAVOX_DEB_STAGE}/logs DESTINATION lib/pellavox
        COMPONENT gateway)
string(TIMESTAMP PELLAVOX_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PELLAVOX_DEB_DIR}/changelog.in ${PELLAVOX_DEB_STAGE}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${PELLAVOX_DEB_STAGE}/changelog)
install(FILES ${PELLAVOX_DEB_STAGE}/changelog.gz ${PELLAVOX_DEB_DIR}/copyright
        ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/pellavox COMPONENT gateway)

# The demo page and the browser client, to try the gateway without writing a page.
install(FILES ${PROJECT_SOURCE_DIR}/web/demo/index.html ${PROJECT_SOURCE_DIR}/web/demo/demo.css
        ${PROJECT_SOURCE_DIR}/web/demo/demo.js DESTINATION share/pellavox/web/demo
        COMPONENT gateway)
install(FILES ${PROJECT_SOURCE_DIR}/web/sdk/pellavox.js ${PROJECT_SOURCE_DIR}/web/sdk/pellavox.global.js
        ${PROJECT_SOURCE_DIR}/web/sdk/pellavox.d.ts DESTINATION share/pellavox/web/sdk
        COMPONENT gateway)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellavox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Pellavox developers <pellavox@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local card-reader gateway for web pages")
set(CPACK_PACKAGE_DESCRIPTION
    "A WebSocket service that lets web pages on this machine drive a desktop card\nreader: identity cards, CPU cards, MIFARE Classic, memory cards, ISO 15693\ntags, bank cards and magnetic stripes. Runs as the systemd unit\npellavoxserver.service. Ships a simulated reader; the vendor's libkelbo.so\nreplaces it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PELLAVOX_DEB_DIR}/conffiles ${PELLAVOX_DEB_DIR}/postinst ${PELLAVOX_DEB_DIR}/prerm
    ${PELLAVOX_DEB_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Only the installed files above, not the ones CMake's own modules add.
set(CPACK_COMPONENTS_ALL gateway)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};gateway;/")
include(CPack)
