# Script mode: writes OUTPUT, a C++ file defining velmora::resources::SYMBOL().
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace velmora::resources {\nstatic const char data_[] = {\n${bytes}'\\0'};\nstd::string_view ${SYMBOL}() { return std::string_view(data_, ${size}); }\n}\n")
