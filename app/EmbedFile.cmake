# Writes the bytes of INPUT into OUTPUT as the elements of a C array: "0x12,0x34,...".
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT} "${bytes}\n")
