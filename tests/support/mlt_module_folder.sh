#!/bin/sh
# Makes FOLDER, for MLT_REPOSITORY, which replaces MLT's whole module folder:
# links to the modules in SYSTEM_MODULES but an installed libmltsegue.so, and
# to MODULE as libmltsegue.so.
#   mlt_module_folder.sh SYSTEM_MODULES MODULE FOLDER
set -eu
mkdir "$3"
for entry in "$1"/*; do
  [ -e "$entry" ] || continue  # an empty folder
  [ "${entry##*/}" = libmltsegue.so ] || ln -s "$entry" "$3/"
done
ln -s "$2" "$3/libmltsegue.so"
