#!/bin/sh
# Turns CHANGELOG.md (Keep a Changelog) into the package's release notes, at build time:
#
#   from-changelog.sh debian CHANGELOG VERSION EPOCH-FILE OUTPUT REVISION MAINTAINER
#       the Debian changelog (gzip -9n), one entry per release, VERSION-REVISION first
#   from-changelog.sh appstream CHANGELOG VERSION EPOCH-FILE OUTPUT TEMPLATE
#       the AppStream metainfo: TEMPLATE with its line @RELEASES@ replaced by <release>
#       elements
#
# Each "## [x.y.z] - YYYY-MM-DD" section is a release of that date. The "## [Unreleased]"
# section is VERSION (the project's version) when no section carries that number yet; its
# date is the time in EPOCH-FILE (seconds since 1970, SOURCE_DATE_EPOCH when the build
# has one), so that the same sources give the same files. Paragraphs and list items
# become the notes; headings such as "### Added" are left out. Plain POSIX sh and awk
# (fresh Debian systems have no Python).
set -eu

usage() {
    echo "usage: $0 debian CHANGELOG VERSION EPOCH-FILE OUTPUT REVISION MAINTAINER" >&2
    echo "       $0 appstream CHANGELOG VERSION EPOCH-FILE OUTPUT TEMPLATE" >&2
    exit 2
}
[ $# -ge 5 ] || usage
mode=$1 changelog=$2 version=$3 epoch=$(cat "$4") output=$5
shift 5
case $mode in
debian) [ $# -eq 2 ] || usage ;;
appstream) [ $# -eq 1 ] || usage ;;
*) usage ;;
esac

# One line per note: VERSION <tab> YYYY-MM-DD <tab> p|li <tab> text (Markdown removed),
# newest release first; a release without notes is left out.
notes() {
    LC_ALL=C awk -v version="$version" -v today="$(date -u -d "@$epoch" +%Y-%m-%d)" '
        function flush() {
            if (text != "" && release != "") {
                n++; rel[n] = release; kind[n] = what; body[n] = text
            }
            text = ""
        }
        function plain(s) {
            gsub(/`/, "", s)
            gsub(/\*\*/, "", s)
            while (match(s, /\[[^]]*\]\([^)]*\)/)) {
                link = substr(s, RSTART + 1, RLENGTH - 2)
                sub(/\]\(.*/, "", link)
                s = substr(s, 1, RSTART - 1) link substr(s, RSTART + RLENGTH)
            }
            return s
        }
        /^## / {
            flush()
            release = ""
            if ($0 ~ /^## \[[Uu]nreleased\]/) {
                release = "unreleased"
            } else if (match($0, /^## \[[^]]+\]/)) {
                release = substr($0, 5, RLENGTH - 5)
                date[release] = today # a release without its date yet
                if (match($0, /[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]/))
                    date[release] = substr($0, RSTART, RLENGTH)
                order[++releases] = release
            }
            next
        }
        /^#/ || /^\[[^]]+\]: / { flush(); next }
        /^[ \t]*$/ { flush(); next }
        /^[-*] / { flush(); what = "li"; text = plain(substr($0, 3)); next }
        {
            line = $0
            sub(/^[ \t]+/, "", line)
            if (text == "") { what = "p"; text = plain(line) } else text = text " " plain(line)
        }
        END {
            flush()
            # The unreleased notes belong to the project version unless it is released.
            if (!(version in date)) { date[version] = today; unreleased_as = version }
            for (i = 1; i <= n; i++) if (rel[i] == "unreleased") rel[i] = unreleased_as
            # The package version always has an entry, even when the file says nothing of it.
            for (i = 1; i <= n; i++) if (rel[i] == version) has_notes = 1
            if (!has_notes) { n++; rel[n] = version; kind[n] = "p"; body[n] = "Release " version "." }
            if (unreleased_as != "") print_release(unreleased_as)
            for (r = 1; r <= releases; r++) print_release(order[r])
        }
        function print_release(name,   i) {
            for (i = 1; i <= n; i++)
                if (rel[i] == name) print name "\t" date[name] "\t" kind[i] "\t" body[i]
        }
    ' "$changelog"
}

debian() {
    revision=$1 maintainer=$2
    notes | LC_ALL=C awk -F '\t' -v revision="$revision" -v maintainer="$maintainer" '
        # Words of `text` in lines of at most 78 characters: `first` before the first
        # line, `rest` before the others.
        function wrap(text, first, rest,   words, count, i, line) {
            count = split(text, words, / +/)
            line = first
            for (i = 1; i <= count; i++) {
                if (line != first && line != rest && length(line) + 1 + length(words[i]) > 78) {
                    print line
                    line = rest
                }
                line = (line == first || line == rest) ? line words[i] : line " " words[i]
            }
            print line
        }
        function trailer() {
            if (current == "") return
            cmd = "date -u -R -d \"" current_date " 00:00:00\""
            cmd | getline stamp
            close(cmd)
            print ""
            print " -- " maintainer "  " stamp
        }
        $1 != current {
            trailer()
            if (current != "") print ""
            current = $1; current_date = $2
            print "cadastro (" $1 "-" revision ") unstable; urgency=medium"
            print ""
        }
        { wrap($4, "  * ", "    ") }
        END { trailer() }
    ' | gzip -9n >"$output.new"
    mv "$output.new" "$output"
}

appstream() {
    template=$1
    notes | LC_ALL=C awk -F '\t' '
        function xml(s) {
            gsub(/&/, "\\&amp;", s); gsub(/</, "\\&lt;", s); gsub(/>/, "\\&gt;", s)
            return s
        }
        function close_list() { if (in_list) print "          </ul>"; in_list = 0 }
        function close_release() {
            if (current == "") return
            close_list()
            print "        </description>"
            print "      </release>"
        }
        $1 != current {
            close_release()
            current = $1
            print "      <release version=\"" $1 "\" date=\"" $2 "\">"
            print "        <description>"
        }
        $3 == "p" { close_list(); print "          <p>" xml($4) "</p>" }
        $3 == "li" {
            if (!in_list) print "          <ul>"
            in_list = 1
            print "            <li>" xml($4) "</li>"
        }
        END { close_release() }
    ' >"$output.releases"
    awk -v releases="$output.releases" '
        /@RELEASES@/ { while ((getline line < releases) > 0) print line; next }
        { print }
    ' "$template" >"$output.new"
    rm -f "$output.releases"
    mv "$output.new" "$output"
}

"$mode" "$@"
