# The map libraries the caster serves to its own map pages come from npm,
# pinned by map/package.json and map/package-lock.json. They are installed
# into the build tree at configure time (never committed) and compiled, with
# their licences and the project's own map files, into the resource
# ":/mapassets". A build without npm fails here rather than serving maps
# without their libraries.
find_program(VESK_NPM npm)
if(NOT VESK_NPM)
  message(FATAL_ERROR "npm is needed to fetch the map libraries (scripts/packages.txt installs it)")
endif()

set(VESK_MAP_NPM_DIR ${CMAKE_BINARY_DIR}/mapassets)
set(VESK_MAP_LOCK ${CMAKE_SOURCE_DIR}/map/package-lock.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/map/package.json ${VESK_MAP_LOCK})

file(SHA256 ${VESK_MAP_LOCK} vesk_map_lock_hash)
set(vesk_map_stamp ${VESK_MAP_NPM_DIR}/installed.sha256)
set(vesk_map_installed "")
if(EXISTS ${vesk_map_stamp})
  file(READ ${vesk_map_stamp} vesk_map_installed)
endif()
if(NOT vesk_map_installed STREQUAL vesk_map_lock_hash OR NOT EXISTS ${VESK_MAP_NPM_DIR}/node_modules/leaflet)
  file(MAKE_DIRECTORY ${VESK_MAP_NPM_DIR})
  file(COPY ${CMAKE_SOURCE_DIR}/map/package.json ${VESK_MAP_LOCK} DESTINATION ${VESK_MAP_NPM_DIR})
  message(STATUS "Installing the map libraries with npm ci")
  execute_process(COMMAND ${VESK_NPM} ci --ignore-scripts --no-audit --no-fund
                  WORKING_DIRECTORY ${VESK_MAP_NPM_DIR} RESULT_VARIABLE vesk_npm_result)
  if(NOT vesk_npm_result EQUAL 0)
    message(FATAL_ERROR "npm ci of the map libraries failed (${vesk_npm_result})")
  endif()
  file(WRITE ${vesk_map_stamp} "${vesk_map_lock_hash}")
endif()

set(nm ${VESK_MAP_NPM_DIR}/node_modules)
set(own ${CMAKE_SOURCE_DIR}/resources/mapassets)
# Alias (the path the pages ask for, without its leading "/") and file.
set(VESK_MAP_ASSETS
  "leaflet/1.9.4/dist/leaflet.js|${nm}/leaflet/dist/leaflet.js"
  "leaflet/1.9.4/dist/leaflet.css|${nm}/leaflet/dist/leaflet.css"
  "leaflet/1.9.4/dist/images/layers.png|${nm}/leaflet/dist/images/layers.png"
  "leaflet/1.9.4/dist/images/layers-2x.png|${nm}/leaflet/dist/images/layers-2x.png"
  "leaflet/1.9.4/dist/images/marker-icon.png|${nm}/leaflet/dist/images/marker-icon.png"
  "leaflet/1.9.4/dist/images/marker-icon-2x.png|${nm}/leaflet/dist/images/marker-icon-2x.png"
  "leaflet/1.9.4/dist/images/marker-shadow.png|${nm}/leaflet/dist/images/marker-shadow.png"
  "ajax/libs/leaflet.markercluster/1.5.3/leaflet.markercluster.js|${nm}/leaflet.markercluster/dist/leaflet.markercluster.js"
  "ajax/libs/leaflet.markercluster/1.5.3/MarkerCluster.css|${nm}/leaflet.markercluster/dist/MarkerCluster.css"
  "ajax/libs/leaflet.markercluster/1.5.3/MarkerCluster.Default.css|${nm}/leaflet.markercluster/dist/MarkerCluster.Default.css"
  "osm/Control.FullScreen.js|${nm}/leaflet.fullscreen/Control.FullScreen.js"
  "osm/Control.FullScreen.css|${nm}/leaflet.fullscreen/Control.FullScreen.css"
  "osm/icon-fullscreen.svg|${nm}/leaflet.fullscreen/icon-fullscreen.svg"
  "maptiler-sdk-js/v1.2.0/maptiler-sdk.umd.js|${nm}/@maptiler/sdk/dist/maptiler-sdk.umd.min.js"
  "maptiler-sdk-js/v1.2.0/maptiler-sdk.css|${nm}/@maptiler/sdk/dist/maptiler-sdk.css"
  "js/jquery.min.js|${nm}/jquery/dist/jquery.min.js"
  "licenses/leaflet.txt|${nm}/leaflet/LICENSE"
  "licenses/leaflet.markercluster.txt|${nm}/leaflet.markercluster/MIT-LICENCE.txt"
  "licenses/leaflet.fullscreen.txt|${nm}/leaflet.fullscreen/LICENSE"
  "licenses/maptiler-sdk.txt|${nm}/@maptiler/sdk/LICENSE"
  "licenses/maplibre-gl.txt|${nm}/maplibre-gl/LICENSE.txt"
  "licenses/jquery.txt|${nm}/jquery/LICENSE.txt"
  "maps/gmapshim.js|${own}/gmapshim.js"
  "sdk-js/assets/earthquakes.geojson|${own}/earthquakes.geojson")

set(vesk_qrc "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/mapassets\">\n")
foreach(entry IN LISTS VESK_MAP_ASSETS)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 alias)
  list(GET pair 1 file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "map asset ${file} is missing after npm ci")
  endif()
  string(APPEND vesk_qrc "    <file alias=\"${alias}\">${file}</file>\n")
endforeach()
string(APPEND vesk_qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${VESK_MAP_NPM_DIR}/mapassets.qrc CONTENT "${vesk_qrc}")
set(VESK_MAP_ASSETS_QRC ${VESK_MAP_NPM_DIR}/mapassets.qrc)
