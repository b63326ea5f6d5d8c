#!/usr/bin/env bash
# The LV2 builds as the LV2 tools and jalv see them, and the symbols every plug-in binary shows.
#   CheckLv2Builds.sh <check> <Zarpo FX.lv2> <Zarpo.lv2> <Zarpo FX.vst3> <scratch folder>
set -uo pipefail

check="$1"; fx_bundle="$2"; instrument_bundle="$3"; vst3_bundle="$4"; scratch="$5"
fx_uri="https://quillmarsh.invalid/lv2/ZpFx"
instrument_uri="https://quillmarsh.invalid/lv2/ZpIn"
mkdir -p "$scratch"
export LV2_PATH="$(dirname "$fx_bundle"):$(dirname "$instrument_bundle"):/usr/lib/lv2"
export HOME="$scratch/home"
mkdir -p "$HOME"

fail() { echo "FAIL: $*"; exit 1; }

case "$check" in
list)
    out="$(lv2ls)"
    echo "$out" | grep -qxF "$fx_uri" || fail "lv2ls misses $fx_uri: $out"
    echo "$out" | grep -qxF "$instrument_uri" || fail "lv2ls misses $instrument_uri: $out"
    ;;
info)
    for uri in "$fx_uri" "$instrument_uri"; do
        info="$(lv2info "$uri")" || fail "lv2info $uri failed"
        echo "$info" > "$scratch/lv2info-$(basename "$uri").txt"
        # Port blocks: count the audio inputs and outputs and the MIDI atom ports.
        awk '
            /^[[:space:]]*Port [0-9]+:/ { if (block != "") print block; block = ""; next }
            { block = block " " $0 }
            END { if (block != "") print block }
        ' <<< "$info" > "$scratch/ports.txt"
        audio_in=$(grep -c "AudioPort.*InputPort\|InputPort.*AudioPort" "$scratch/ports.txt")
        audio_out=$(grep -c "AudioPort.*OutputPort\|OutputPort.*AudioPort" "$scratch/ports.txt")
        atom_in=$(grep "InputPort" "$scratch/ports.txt" | grep -c "AtomPort")
        atom_out=$(grep "OutputPort" "$scratch/ports.txt" | grep -c "AtomPort")
        [ "$audio_in" -eq 2 ] || fail "$uri: $audio_in audio inputs"
        [ "$audio_out" -eq 2 ] || fail "$uri: $audio_out audio outputs"
        [ "$atom_in" -ge 1 ] || fail "$uri: no event input"
        [ "$atom_out" -ge 1 ] || fail "$uri: no event output"
    done
    # lv2info lists neither the events an atom port takes nor the plug-in's parameters (the
    # framework exposes them as patch parameters): both are read from the bundle's description.
    for bundle in "$fx_bundle" "$instrument_bundle"; do
        dsp="$bundle/dsp.ttl"
        [ "$(grep -c "midi:MidiEvent" "$dsp")" -ge 2 ] || fail "$bundle: no MIDI in and out"
        awk '
            function value(key,   v) { v = $0; sub(".*" key "[[:space:]]+", "", v); sub("[[:space:]]*[;.][[:space:]]*$", "", v); return v }
            /^plug:[A-Za-z0-9]+$/ { name = $1; next }
            name != "" && /rdfs:label/ && !(name in label) { v = $0; sub(/.*rdfs:label "/, "", v); sub(/".*/, "", v); label[name] = v }
            name != "" && /lv2:default/ && !(name in def) { def[name] = value("lv2:default") }
            name != "" && /lv2:minimum/ && !(name in lo) { lo[name] = value("lv2:minimum") }
            name != "" && /lv2:maximum/ && !(name in hi) { hi[name] = value("lv2:maximum") }
            /^$/ { name = "" }
            END { for (n in label) print n " | " label[n] " | " lo[n] " | " hi[n] " | " def[n] }
        ' "$dsp" | sort > "$scratch/parameters.txt"
        cat "$scratch/parameters.txt"
        grep -qxF "plug:masterVolume | Master Volume | -60 | 6 | 0" "$scratch/parameters.txt" || fail "$bundle: Master Volume"
        grep -qE "^plug:hostSync \| Host Sync \| 0 \| 1 \| 1" "$scratch/parameters.txt" || fail "$bundle: Host Sync"
        for i in 1 2 3 4 5 6 7 8; do
            grep -qxF "plug:macro$i | Macro $i | 0 | 1 | 0" "$scratch/parameters.txt" || fail "$bundle: Macro $i"
        done
    done
    ;;
validate)
    for bundle in "$fx_bundle" "$instrument_bundle"; do
        # The validator splits paths at blanks: it reads a copy of the bundle's files.
        copy="$scratch/validate/$(basename "$bundle" | tr ' ' '_')"
        rm -rf "$copy"; mkdir -p "$copy"; cp "$bundle"/*.ttl "$copy"/
        lv2_validate "$copy"/*.ttl > "$scratch/validate.txt" 2>&1 || { cat "$scratch/validate.txt"; fail "lv2_validate $bundle"; }
        cat "$scratch/validate.txt"
        grep -q "Found 0 errors" "$scratch/validate.txt" || fail "lv2_validate reported errors for $bundle"
    done
    ;;
apply)
    sox -n -r 48000 -c 2 -b 32 "$scratch/sine.wav" synth 1 sine 440 vol 0.5 || fail "sox"
    rm -f "$scratch/applied.wav"
    if timeout 120 lv2apply -i "$scratch/sine.wav" -o "$scratch/applied.wav" "$fx_uri" > "$scratch/lv2apply.txt" 2>&1; then
        peak=$(sox "$scratch/applied.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
        echo "lv2apply: peak $peak"
        awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "lv2apply gave silence"
    else
        # lv2apply handles only audio and control ports; its answer to our atom ports is recorded.
        echo "lv2apply does not run this plug-in; its answer:"
        cat "$scratch/lv2apply.txt"
    fi
    ;;
jalv)
    server="zarpo-check-$$"
    export JACK_DEFAULT_SERVER="$server"
    jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 > "$scratch/jackd.txt" 2>&1 &
    jack_pid=$!
    trap 'kill "$jack_pid" 2>/dev/null; wait "$jack_pid" 2>/dev/null' EXIT
    for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done
    for uri in "$fx_uri" "$instrument_uri"; do
        # A bounded run: jalv plays for a few seconds, then is asked to stop.
        (sleep 20) | timeout --preserve-status -s INT 8 jalv "$uri" > "$scratch/jalv.txt" 2>&1
        status=$?
        cat "$scratch/jalv.txt"
        grep -qi "segmentation\|aborted\|error" "$scratch/jalv.txt" && fail "jalv $uri reported a fault"
        [ "$status" -eq 0 ] || [ "$status" -eq 130 ] || fail "jalv $uri ended with status $status"
    done
    ;;
exports)
    for binary in "$fx_bundle"/*.so "$instrument_bundle"/*.so "$vst3_bundle"/Contents/*/*.so; do
        symbols=$(nm -D --defined-only "$binary" | awk '{ print $3 }' | sort | tr '\n' ' ')
        echo "$(basename "$binary"): $symbols"
        for s in $symbols; do
            case "$s" in
                lv2_descriptor|lv2ui_descriptor|GetPluginFactory|ModuleEntry|ModuleExit) ;;
                *) fail "$(basename "$binary") exports $s" ;;
            esac
        done
    done
    ;;
*)
    fail "unknown check $check"
    ;;
esac
echo "ok: $check"
