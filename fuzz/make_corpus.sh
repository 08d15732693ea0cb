#!/usr/bin/env bash
# Writes the seed corpora from the device protocol's wire vectors. Run it again after
# changing a vector; the files it writes are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"

bytes() { # hex text (spaces allowed) -> raw bytes on stdout
    local hex=${1// /}
    printf "$(printf '%s' "$hex" | sed 's/\(..\)/\\x\1/g')"
}

uuid_hex=$(printf '%s' '{0f8fad5b-d9cb-469f-a165-70867728950e}' | od -An -v -tx1 | tr -d ' \n')
long_id_hex=$(printf 'device-%0129d' 0 | od -An -v -tx1 | tr -d ' \n')

# name, frame (length prefix and message)
frames=(
    ping                  "02 22 00"
    ping_true             "04 22 02 08 01"
    no_request            "00"
    connect_v2            "07 0A 05 0A 01 64 10 02"
    connect_v300          "08 0A 06 0A 01 64 10 AC 02"
    connect_empty_id      "02 0A 00"
    connect_zero_in_id    "07 0A 05 0A 03 61 00 62"
    connect_long_id       "8E 01 0A 8B 01 0A 88 01 $long_id_hex"
    registration          "05 12 03 0A 01 61"
    registration_with_id  "08 12 06 0A 01 61 12 01 62"
    confirmation          "05 1A 03 0A 01 50"
    confirmation_not_app  "07 1A 05 0A 01 50 10 01"
    confirmation_uuid     "2A 1A 28 0A 26 $uuid_hex"
    activation            "08 2A 06 0A 02 72 31 0A 00"
    activation_empty      "02 2A 00"
    invalid_utf8          "06 0A 04 0A 02 C3 28"
    zero_key              "03 22 00 00"
    end_group_key         "01 0C"
    cut_short             "05 22 00"
    lone_continuation     "80"
    frame_and_more        "02 22 00 02 22 00 05 12"
    prefix_4gib           "FF FF FF FF 0F 22 00"
    prefix_2pow32         "80 80 80 80 10 22 00"
    prefix_ten_bytes      "80 80 80 80 80 80 80 80 80 00"
    prefix_eleven_bytes   "80 80 80 80 80 80 80 80 80 80 00"
    unknown_field         "05 22 00 78 01 22 00"
)

# Server messages, bare, for the serialise check.
server_messages=(
    pong                  "22 02 08 01"
    device_status         "0A 05 0A 03 61 62 63"
    application_status    "12 0A 0A 03 61 70 70 12 03 61 70 70"
    activation_response   "2A 0C 0A 04 0A 02 72 31 0A 04 0A 02 72 32"
    push                  "1A 0F 1A 01 54 48 FF FF FF FF 0F 50 05 5A 01 50"
)

rm -rf corpus
mkdir -p corpus/fuzz_parse_delimited corpus/fuzz_frame_assembler
all=""
for ((i = 0; i < ${#frames[@]}; i += 2)); do
    bytes "${frames[i + 1]}" > "corpus/fuzz_parse_delimited/${frames[i]}"
    # One read, then one byte a read, then reads of 1, 2 and 7 bytes in turn.
    bytes "00 ${frames[i + 1]}" > "corpus/fuzz_frame_assembler/${frames[i]}"
    bytes "01 01 ${frames[i + 1]}" > "corpus/fuzz_frame_assembler/${frames[i]}_bytewise"
    case ${frames[i]} in
        prefix_*|lone_*|cut_*|end_group_key|invalid_utf8|zero_key|frame_and_more) ;;
        *) all="$all ${frames[i + 1]}" ;;
    esac
done
for ((i = 0; i < ${#server_messages[@]}; i += 2)); do
    bytes "${server_messages[i + 1]}" > "corpus/fuzz_parse_delimited/server_${server_messages[i]}"
done
bytes "00 $all" > corpus/fuzz_frame_assembler/dialogue
bytes "03 00 01 06 $all" > corpus/fuzz_frame_assembler/dialogue_split
bytes "00 $all 06 0A 04 0A 02 C3 28 02 22 00" > corpus/fuzz_frame_assembler/dialogue_malformed
bytes "10 $all FF FF FF FF 0F 22 00" > corpus/fuzz_frame_assembler/dialogue_too_large
bytes "21 $all 05 12" > corpus/fuzz_frame_assembler/dialogue_partial_tail
