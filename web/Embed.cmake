# Writes the plug-in's WebAssembly module IN as a C++ array in OUT, for the browser build to
# carry it inside the program: cmake -DIN=veltrask.wasm -DOUT=PluginImage.cpp -P Embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# One line per 32 bytes keeps the file readable by editors and diff tools.
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.new "// Written by the build from ${IN}: do not edit.\n#include \"PluginImage.h\"\n\nnamespace standin {\n\n"
  "const char Plugin_Image[] = {\n${bytes}\n};\nconst std::size_t Plugin_Image_Size = ${size};\n\n}  // namespace standin\n")
file(RENAME ${OUT}.new ${OUT})
