# Lists the test cases that skipped, with their reasons, from GoogleTest's XML
# reports of a run: a skipped case passes its shard, so without this list a
# run that skipped the tests of a whole subject looked like one that ran them.

# The value of attribute `key` on the line, entities left as they are.
function attribute(line, key,    at, rest)
{
    at = index(line, " " key "=\"")
    if (at == 0)
        return ""
    rest = substr(line, at + length(key) + 3)
    return substr(rest, 1, index(rest, "\"") - 1)
}

function decode(text)
{
    gsub(/&#x0A;/, " ", text)
    gsub(/&#x0D;/, "", text)
    gsub(/&lt;/, "<", text)
    gsub(/&gt;/, ">", text)
    gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "'", text)
    gsub(/&amp;/, "\\&", text)
    return text
}

/<testcase / && / result="skipped"/ {
    name = attribute($0, "classname") "." attribute($0, "name")
    pending = 1
    next
}

# GoogleTest's message is "<file>:<line>" and the reason on the lines after.
pending && /<skipped / {
    pending = 0
    message = decode(attribute($0, "message"))
    cut = index(message, " ")
    where = cut > 0 ? substr(message, 1, cut - 1) : message
    reason = cut > 0 ? substr(message, cut + 1) : ""
    sub(/ +$/, "", reason)
    if (reason == "")
        reason = "(no reason given)"
    skipped[++count] = "  " name ": " reason " (" where ")"
}

END {
    if (count == 0) {
        print "No test case skipped."
        exit 0
    }
    print count " test case" (count == 1 ? "" : "s") " skipped:"
    for (i = 1; i <= count; ++i)
        print skipped[i]
}
