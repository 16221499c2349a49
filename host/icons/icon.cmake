# Writes the default window icon (the 256-pixel bundle icon) into a C++ source as bytes.
file(READ "${ICON}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp" "// Generated from ${ICON}.\nextern \"C\" const unsigned char vanoku_window_icon_png[] = {${bytes}};\nextern \"C\" const unsigned long vanoku_window_icon_png_size = ${size};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
