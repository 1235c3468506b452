#!/bin/sh
# Refreshes the program's .ts files from the sources with lupdate: resources/translations/app_<code>.ts
# from app/services, and resources/translations/<component>/app_<code>.ts from app/<component>.
# Run it after adding or changing texts, then translate the new entries (Qt Linguist or an editor).
set -eu
cd "$(dirname "$0")/.."
LUPDATE=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
LANGUAGES="fr pt it de es ja zh"

update() {  # update <source folder> <ts folder>
    files=""
    for lang in $LANGUAGES; do
        files="$files $2/app_$lang.ts"
    done
    # shellcheck disable=SC2086
    "$LUPDATE" -silent -no-obsolete -locations none "$1" -ts $files
}

update app/services resources/translations
for dir in resources/translations/*/; do
    [ -d "$dir" ] || continue
    component=$(basename "$dir")
    sources="app/$component"
    [ "$component" = helmview ] && sources=support/ui  # the support UI library
    update "$sources" "resources/translations/$component"
done
