# awk -v block=NAME -f tests/helpers/marked_block.awk FILE: prints the lines
# of the fenced block that follows the line "<!-- check: NAME -->", the
# mark that a text puts on the lines a check takes, without the mark's
# indentation (a block inside a list item is indented); exits 1 when FILE
# has no such block, or more than one. (awk, as no tool of ours reads
# Markdown.)
{ line = $0; sub(/^ */, "", line) }
line == "<!-- check: " block " -->" { marks++; waiting = 1; indent = length($0) - length(line); next }
waiting && line ~ /^```/ { waiting = 0; inside = 1; next }
inside && line ~ /^```/ { inside = 0; blocks++; next }
inside { print substr($0, indent + 1) }
END { exit marks == 1 && blocks == 1 ? 0 : 1 }
