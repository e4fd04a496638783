# Turns a model table (lines "MODEL FILE SIZE SHA256", comments after "#") into the rows
# modeltable.cpp is built with. Included at configure time for a table in the sources, run with
# `cmake -DTABLE=... -DOUT=... -P` at build time for a table the build writes.
function(tavry_write_model_rows table out)
  file(STRINGS ${table} model_lines)
  set(model_entries "")
  foreach(line IN LISTS model_lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    # Plain names only: each becomes a folder and a URL segment.
    if(NOT line MATCHES "^([A-Za-z0-9][A-Za-z0-9._-]*)[ \t]+([A-Za-z0-9][A-Za-z0-9._-]*)[ \t]+([0-9]+)[ \t]+([0-9a-f]+|-)$")
      message(FATAL_ERROR "${table}: not a model line: ${line}")
    endif()
    # Taken before the digest's own checks, which overwrite the matches.
    set(model "${CMAKE_MATCH_1}")
    set(file "${CMAKE_MATCH_2}")
    set(size "${CMAKE_MATCH_3}")
    set(digest "${CMAKE_MATCH_4}")
    if(digest STREQUAL "-")
      set(digest "")
    elseif(NOT digest MATCHES "^[0-9a-f]+$" OR NOT digest MATCHES "^................................................................$")
      message(FATAL_ERROR "${table}: a digest is 64 lower-case hex digits: ${line}")
    endif()
    string(APPEND model_entries "    {\"${model}\", \"${file}\", ${size}, \"${digest}\"},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${model_entries}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  tavry_write_model_rows(${TABLE} ${OUT})
endif()
