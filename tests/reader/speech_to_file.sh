#!/bin/sh
# speech-dispatcher's module runs this for each text it is given to speak: the
# text (one argument) is appended to the file (the second) as one line.
printf '%s\n' "$(printf '%s' "$1" | tr '\n' ' ')" >>"$2"
