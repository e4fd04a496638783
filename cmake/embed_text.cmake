# cmake -DIN=... -DOUT=... -DSHA256=... -DNAME=... -DNAMESPACE=... -P embed_text.cmake: checks that
# the file IN has the SHA-256 digest SHA256 and writes a C++ source defining
# `extern const std::string_view NAME` in NAMESPACE holding its bytes, so that a text the program
# relies on (a word list) is held in the program and cannot change unnoticed.
file(SHA256 ${IN} digest)
if(NOT digest STREQUAL SHA256)
  message(FATAL_ERROR "${IN} has SHA-256 ${digest}, not ${SHA256}")
endif()
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
set(body "// Generated from ${IN}; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconst unsigned char kBytes[] = {${bytes}0};\n}  // namespace\n\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME}(reinterpret_cast<const char*>(kBytes), ${size});\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
