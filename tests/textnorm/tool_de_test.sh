#!/bin/sh
# qx-textnorm --lang de in both directions: each input line against the text
# column of its output line.
set -u
tool="$1"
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
exit $fail
