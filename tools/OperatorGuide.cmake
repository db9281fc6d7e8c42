# Writes the operator's guide as the packages carry it, README.txt: the first part of README.md,
# up to the line that ends it, with the package's version in its file names, and the line ends
# of the platform it is for.
#   cmake -DREADME=README.md -DVERSION=X.Y.Z -DOUT=README.txt [-DCRLF=ON] -P OperatorGuide.cmake
# Also copies further text files with the same line ends: -DCOPIES="from|to;from|to".
foreach(variable README VERSION OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "OperatorGuide.cmake: ${variable} is not set")
  endif()
endforeach()

function(write_text path text)
  if(CRLF)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

file(READ "${README}" readme)
set(end_line "<!-- The operator's guide ends here")
string(FIND "${readme}" "${end_line}" end)
if(end EQUAL -1)
  message(FATAL_ERROR "${README} has no line '${end_line}...'")
endif()
string(SUBSTRING "${readme}" 0 ${end} guide)
# The paragraph that tells a reader of README.md where the guide ends has no place in the guide.
string(REGEX REPLACE "\nThis first part is the operator's guide[^\n]*(\n[^\n]+)*\n" "" guide "${guide}")
string(REPLACE "veltrask-VERSION-win32" "veltrask-${VERSION}-win32" guide "${guide}")
string(STRIP "${guide}" guide)
write_text("${OUT}" "${guide}\n")

foreach(copy IN LISTS COPIES)
  string(REPLACE "|" ";" ends "${copy}")
  list(GET ends 0 from)
  list(GET ends 1 to)
  file(READ "${from}" text)
  write_text("${to}" "${text}")
endforeach()
