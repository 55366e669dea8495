#!/bin/sh
# qx-textnorm --lang de in both directions: each input line against the text
# column of its output line. The written-to-spoken rows come from the table
# the German forward test reads (rows that need a noun lexicon are skipped:
# the tool has none).
set -u
tool="$1"
rows="$2"
fail=0
check() {  # mode input expected
    got=$(printf '%s\n' "$2" | "$tool" --lang de $1 | cut -f1)
    if [ "$got" != "$3" ]; then
        echo "qx-textnorm --lang de $1: '$2' gave '$got', expected '$3'"
        fail=1
    fi
}
check "" "ZWEIUNDZWANZIG" "22"
check "" "ZWEI MILLIONEN DREIHUNDERTTAUSEND" "2300000"
check "" "DREI KOMMA EINS VIER" "3,14"
check "" "FÜNF PROZENT" "5%"
check "" "ZWEI TAUSEND" "2 1000"
check "" "EIN AUTO" "EIN AUTO"
check "" "ZWEI GETEILT DURCH DREI" "2 / 3"
check --forward "21" "EINUNDZWANZIG"
check --forward "1000001" "EINE MILLION EINS"
check --forward "-5" "MINUS FÜNF"
check --forward "Hallo Welt" "HALLO WELT"
# The table's rows in one run of the tool, one utterance a line.
tab=$(printf '\t')
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
grep -v '^#' "$rows" | grep -v "${tab}lexicon\$" | grep -v '^$' > "$dir/rows"
cut -f1 "$dir/rows" > "$dir/written"
cut -f2 "$dir/rows" > "$dir/spoken"
if ! "$tool" --lang de --forward < "$dir/written" | cut -f1 > "$dir/got"; then
    echo "qx-textnorm --lang de --forward failed on the table's rows"
    fail=1
fi
if ! diff "$dir/spoken" "$dir/got"; then
    echo "qx-textnorm --lang de --forward: the lines marked above differ from $rows"
    fail=1
fi
count=$(wc -l < "$dir/rows")
if [ "$count" -lt 80 ]; then
    echo "only $count written rows read from $rows"
    fail=1
fi
# Without a noun lexicon a noun is one the lexicon does not know: the number
# before it reads as a number.
check --forward "ein 3. Haus" "EIN DREI. HAUS"
exit $fail
