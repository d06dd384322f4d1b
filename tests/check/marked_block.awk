# awk -v block=NAME -f tests/check/marked_block.awk FILE: prints the lines
# of the fenced block that follows the line "<!-- check: NAME -->", the
# mark that a text puts on the lines a check takes; exits 1 when FILE has
# no such block, or more than one. (awk, as no tool of ours reads Markdown.)
$0 == "<!-- check: " block " -->" { marks++; waiting = 1; next }
waiting && /^```/ { waiting = 0; inside = 1; next }
inside && /^```/ { inside = 0; blocks++; next }
inside { print }
END { exit marks == 1 && blocks == 1 ? 0 : 1 }
