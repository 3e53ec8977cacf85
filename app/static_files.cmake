# Fills bin/static: links to the entries of the source static/ folder and, under vendor/, the files
# of the front-end packages (installed by `npm ci` into node_modules) that the pages load.
file(MAKE_DIRECTORY ${STATIC_DIR})
file(GLOB entries RELATIVE ${SOURCE_DIR}/static ${SOURCE_DIR}/static/*)
foreach(e ${entries})
  if(NOT e STREQUAL "vendor")
    file(CREATE_LINK ${SOURCE_DIR}/static/${e} ${STATIC_DIR}/${e} SYMBOLIC)
  endif()
endforeach()

set(nm ${SOURCE_DIR}/node_modules)
if(NOT EXISTS ${nm}/bootstrap/package.json)
  message(FATAL_ERROR "front-end packages missing: run `make deps` (npm ci) first")
endif()
set(v ${STATIC_DIR}/vendor)
# destination-folder source-file pairs
set(files
  bootstrap ${nm}/bootstrap/dist/css/bootstrap.min.css
  bootstrap ${nm}/bootstrap/dist/js/bootstrap.bundle.min.js
  fontawesome/css ${nm}/@fortawesome/fontawesome-free/css/all.min.css
  jquery ${nm}/jquery/dist/jquery.min.js
  chartjs ${nm}/chart.js/dist/chart.umd.js
  datatables ${nm}/datatables.net/js/dataTables.min.js
  datatables ${nm}/datatables.net-bs5/js/dataTables.bootstrap5.min.js
  datatables ${nm}/datatables.net-bs5/css/dataTables.bootstrap5.min.css
  pretendard ${nm}/pretendard/dist/web/variable/pretendardvariable.css
  pretendard/woff2 ${nm}/pretendard/dist/web/variable/woff2/PretendardVariable.woff2)
list(LENGTH files n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET files ${i} dest)
  list(GET files ${j} src)
  file(COPY ${src} DESTINATION ${v}/${dest})
endforeach()
file(COPY ${nm}/@fortawesome/fontawesome-free/webfonts DESTINATION ${v}/fontawesome)
