# The snippet reader of the tests that run README.md's set-ups as written (sourced by bash).
#
#     snippet FILE PREFIX INDENT
#
# prints the indented block that follows the first line of FILE starting with PREFIX, without
# its INDENT columns of indentation, up to the next line that is neither blank nor indented.
snippet() {
  awk -v prefix="$2" -v indent="$3" '
    !found && index($0, prefix) == 1 { found = 1; next }
    found && !started && /^[[:space:]]*$/ { next }
    found && substr($0, 1, indent) == sprintf("%" indent "s", "") { started = 1; print substr($0, indent + 1); next }
    found && started && /^[[:space:]]*$/ { print ""; next }
    found && started { exit }
  ' "$1"
}
