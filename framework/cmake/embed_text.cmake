# Writes a C++ source that defines `const char NAME[]` holding the text of INPUT.
file(READ "${INPUT}" content)
set(delim "NIMBRA_EMBED")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"${delim}(${content})${delim}\";\n")
