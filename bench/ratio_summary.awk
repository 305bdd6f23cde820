# The closing summary of bench/run.sh, read from the run's log: every ratio
# line under its benchmark's name ("== <name>" opens a benchmark's output),
# a table whose header names a ratio column with its rows, each ratio that
# misses the goal its line (or its table's header or row) states marked,
# and the missed ones listed again at the end.
# A ratio line holds the word "ratio" ("Iterations" of a Google Benchmark
# table header does not count), reads "<ours> / <peer>: <number>", or
# states its goal before its figures ("(goal <= 0.87): loop 0.38").
# A goal reads "goal" or "target", then <=, <, >=, >, "within", "at most",
# "below" or "above" and a plain number; one with a unit (%, MiB, us) is no
# ratio's goal and is left alone.

function wordRatio(line) { return line ~ /(^|[^A-Za-z])ratio([^A-Za-z]|$)/ }

function slashRatio(line) { return line ~ / \/ .*: *-?[0-9]+\.[0-9]+/ }

# "<what> (goal <= 0.87): loop 0.38, fib 0.99": the figures follow the goal.
function goalFirst(line) { return line ~ /\((goal|target) [^)]*\): .*[0-9]+\.[0-9]+/ }

# A header names the column: "ratio" stands as a word with no figure after it.
function headerLike(line,   n, f, i, next_) {
  n = split(line, f, /[ \t]+/)
  for (i = 1; i <= n; i++) {
    if (f[i] != "ratio")
      continue
    next_ = (i < n) ? f[i + 1] : ""
    return next_ == "" || (next_ ~ /^[A-Za-z(]/ && next_ !~ /[\/:]/)
  }
  return 0
}

# A row: a name, then figures; no colon, no ratio word.
function rowLike(line,   copy) {
  if (line ~ /:/ || wordRatio(line))
    return 0
  copy = line
  return gsub(/(^|[ \t])-?[0-9]+\.[0-9]+/, "", copy) >= 2
}

# Sets goalOp and goalValue from the first goal of the text; 0 when none.
function findGoal(text,   s, after) {
  if (!match(text, /(goal|target)[^0-9<>=;)]*(<=|>=|<|>|within|at most|below|above) *[0-9]+(\.[0-9]+)?/))
    return 0
  s = substr(text, RSTART, RLENGTH)
  after = substr(text, RSTART + RLENGTH, 4)
  if (after ~ /^ ?(%|[A-Za-z])/)
    return 0
  return goalFrom(s)
}

function goalFrom(s,   n, f) {
  if (s ~ /<=|within|at most/) goalOp = "<="
  else if (s ~ />=/) goalOp = ">="
  else if (s ~ /<|below/) goalOp = "<"
  else goalOp = ">"
  n = split(s, f, /[ \t]+/)
  goalValue = f[n] + 0
  return 1
}

function misses(value) {
  if (goalOp == "<=") return value > goalValue
  if (goalOp == "<") return value >= goalValue
  if (goalOp == ">=") return value < goalValue
  return value <= goalValue
}

# How many of the figures in text miss the goal set.
function missedIn(text,   count, copy) {
  count = 0
  copy = " " text
  while (match(copy, /[ (:,]-?[0-9]+\.[0-9]+/)) {
    if (misses(substr(copy, RSTART + 1, RLENGTH - 1) + 0))
      count++
    copy = substr(copy, RSTART + RLENGTH)
  }
  return count
}

# The figures of a ratio line that the goal judges: those after the word
# "ratio" (or after the colon of "<ours> / <peer>: ...") up to the goal.
function judged(line,   text) {
  if (goalFirst(line) && !wordRatio(line)) {
    match(line, /\): /)
    return substr(line, RSTART + 1)
  }
  if (wordRatio(line)) {
    match(line, /(^|[^A-Za-z])ratio([^A-Za-z]|$)/)
    text = substr(line, RSTART + RLENGTH - 1)
  } else {
    match(line, /: *-?[0-9]+\.[0-9]+/)
    text = substr(line, RSTART)
  }
  if (match(text, /(goal|target)/))
    text = substr(text, 1, RSTART - 1)
  # "2x/1x", "1000/250:" and the like name what is compared, not a figure.
  gsub(/[^ \t(]*\/[^ \t]*/, "", text)
  return text
}

function show(line, missed) {
  if (missed) {
    line = line "   <- MISSED (goal " goalOp " " goalValue ")"
    missedLines[++missedCount] = name ": " line
  }
  print name ": " line
}

function ratioLine(line) {
  show(line, findGoal(line) && missedIn(judged(line)) > 0)
}

function tableRow(line,   text, s) {
  if (match(line, /(<=|>=|<|>) *[0-9]+(\.[0-9]+)?/)) {
    s = substr(line, RSTART, RLENGTH)
    text = substr(line, 1, RSTART - 1)
    # The figure right before the row's own goal is its ratio.
    match(text, /[0-9]+\.[0-9]+[ \t]*$/)
    text = " " substr(text, RSTART, RLENGTH)
    goalFrom(s)
    show(line, missedIn(text) > 0)
    return
  }
  # Otherwise the last figure, against the header's goal.
  text = line
  match(text, /-?[0-9]+\.[0-9]+[ \t]*$/)
  text = " " substr(text, RSTART, RLENGTH)
  show(line, headerGoal && goalFrom(headerGoalText) && missedIn(text) > 0)
}

function flush() {
  if (pending != "")
    ratioLine(pending)
  pending = ""
  inTable = 0
}

# Google Benchmark colours its table on a terminal: the codes are no part of a line.
{ gsub(/\033\[[0-9;]*m/, "") }
/^== / { flush(); name = substr($0, 4); next }
/^-- / { flush(); next }
{
  if (pending != "") {
    if (rowLike($0)) {
      header = pending
      pending = ""
      headerGoal = findGoal(header)
      if (headerGoal)
        headerGoalText = "goal " goalOp " " goalValue
      print name ": " header
      inTable = 1
      tableRow($0)
      next
    }
    flush()
  }
  if (inTable) {
    if (rowLike($0)) {
      tableRow($0)
      next
    }
    inTable = 0
  }
  if (wordRatio($0) && headerLike($0)) {
    pending = $0
    next
  }
  if (wordRatio($0) || slashRatio($0) || goalFirst($0))
    ratioLine($0)
}
END {
  flush()
  if (missedCount == 0) {
    print "== every goal stated beside a ratio was met"
    exit 0
  }
  print "== goals missed (" missedCount ")"
  for (i = 1; i <= missedCount; i++)
    print missedLines[i]
}
