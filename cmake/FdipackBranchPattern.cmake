# FDIPACK_NO_DECISION_PATTERN: a regular expression (Python's re, matched
# from the start of each source line by gcovr's --exclude-branches-by-pattern)
# that matches a line holding no decision of the code. Without optimisation
# g++ gives every call that may throw and every temporary with a destructor an
# arc that only an exception takes; gcov marks the throwing calls, not the
# clean-ups behind them, so on a line with no decision every branch gcov
# counts is such an arc.
#
# A line holds a decision when, outside string and character literals and
# comments, it has one of the words below, a ?, && or ||, a comparison
# (==, !=, <=, >=, or < and > with a space on each side, which keeps templates
# apart), or parentheses that do not close on the line (the first or a later
# line of a condition written over several lines). The last operand of a
# condition continued on a line of its own has none of these: such a line
# starts with its operator (&& F(x)), which keeps its branches counted.
# Parentheses left open by a throw statement, or closed by the line that ends
# a call, throw or return with its ;, are no decision: a condition's last line
# ends in ) or ) { and a throw's argument is no condition.
#
# The pattern is a sequence of tokens that are not decisions, in parentheses
# nested up to six deep; a line nested deeper is counted, as a decision would be.
# Also run as a script (cmake -P) to print the pattern.

set(fdipack_decision_word [=[(?:if|for|while|do|switch|case|default|catch|and|or)\b]=])
string(CONCAT fdipack_plain_token
  [=[(?:"(?:[^"\\]|\\.)*"]=]                    # a string literal
  [=[|'(?:[^'\\]|\\.)*']=]                      # a character literal
  [=[|/\*.*?\*/]=]                              # a comment closed on the line
  [=[|(?!]=] "${fdipack_decision_word}" [=[)[A-Za-z_]\w*(?!\w)]=]  # a whole word, not one of those
  [=[|\d[\w.']*(?![\w.'])]=]                    # a whole number
  [=[|&(?!&)|\|(?!\|)]=]                        # & and | alone
  [=[|/(?![/*])]=]                              # a division
  [=[|[=!<>](?!=)]=]                            # = ! < > not before =
  [=[|\s(?![<>]\s)]=]                           # a space not before a spaced < or >
  [=[|[^"'()?&|/\w=!<>\s])]=])                  # any other character
set(fdipack_balanced "(?:${fdipack_plain_token})*")
foreach(depth RANGE 1 6)
  string(CONCAT fdipack_balanced "(?:${fdipack_plain_token}" [=[|\(]=] "${fdipack_balanced}" [=[\))*]=])
endforeach()
# A line is a throw statement (whose call may go on over the next lines), the
# last line of a call, throw or return written over several lines (parentheses
# that close and then the ;, written \x3b as ; separates CMake's list items),
# or balanced; then an optional comment.
string(CONCAT FDIPACK_NO_DECISION_PATTERN
  [=[(?:\s*throw\b(?:]=] "${fdipack_balanced}" [=[\()*]=] "${fdipack_balanced}"
  [=[|(?:]=] "${fdipack_balanced}" [=[\))+\s*\x3b\s*]=]
  "|${fdipack_balanced})" [=[(?://.*)?$]=])

if(CMAKE_SCRIPT_MODE_FILE)
  message("${FDIPACK_NO_DECISION_PATTERN}")
endif()
