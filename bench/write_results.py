#!/usr/bin/env python3
"""Writes the figures of scripts/bench.sh into bench/RESULTS.md.

    write_results.py FIGURES STAGES_JSON FLAT_JSON FLAT_TMPFS_JSON STEP_UP_JSON RECORD_COPY_JSON RESULTS KEY=VALUE...

FIGURES is the script's table (name, value, unit per line); the JSON files are
Google Benchmark outputs. Everything above the analysis marker of RESULTS is
written anew; what stands below it (the analysis, kept by hand) is kept.
"""
import datetime
import json
import os
import platform
import subprocess
import sys

MARKER = "<!-- analysis: everything below this line is kept by scripts/bench.sh -->"
STAGE_ROWS = [
    ("BM_PayloadExtractionBesideCp", "payload extraction (pkunzip.exe, qel62pls.cod)",
     "cp of the same two files", 1.2),
    ("BM_DecodingBesideCp", "decoding (qel62pls.cod to qel62pls.zip)", "cp of qel62pls.cod", 1.2),
    ("BM_PkunzipBesideUnzip", "unpacking by pkunzip (qel62pls.zip to qel62pls.cab)",
     "unzip -o of the same qel62pls.zip", 0.25),
    ("BM_ContainerExtractionBesideCpR", "container extraction (qel62pls.cab to the plus files)",
     "cp -r of the plus files", 1.2),
]


def read_figures(path):
    figures = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            name, value, unit = line.rstrip("\n").split("\t")
            figures[name] = (value, unit)
    return figures


def machine(scratch):
    def run(*command):
        try:
            return subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return "unknown"

    memory = "unknown"
    with open("/proc/meminfo", encoding="ascii") as info:
        for line in info:
            if line.startswith("MemTotal:"):
                memory = f"{int(line.split()[1]) / (1 << 20):.1f} GiB"
    cpu = "unknown"
    with open("/proc/cpuinfo", encoding="ascii", errors="replace") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    disk = run("df", "-PhT", scratch).splitlines()
    disk = disk[1].split() if len(disk) > 1 else ["?"] * 7
    return {
        "cores (nproc)": run("nproc"),
        "memory": memory,
        "processor": cpu,
        "disk of the scratch directory": f"{disk[0]}, {disk[1]}, {disk[2]} in all, {disk[4]} free",
        "kernel": platform.release(),
    }


def benchmarks(path):
    """The runs of a Google Benchmark output by name: the median where the runs
    were repeated, else the single run."""
    with open(path, encoding="utf-8") as output:
        runs = json.load(output)["benchmarks"]
    chosen = {}
    for run in runs:
        name = run.get("run_name", run["name"])
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                chosen[name] = run
        elif name not in chosen:
            chosen[name] = run
    return chosen


def repetitions(path):
    """Every single run of a Google Benchmark output, by name, in order."""
    with open(path, encoding="utf-8") as output:
        runs = json.load(output)["benchmarks"]
    chosen = {}
    for run in runs:
        if run.get("run_type", "iteration") == "iteration":
            chosen.setdefault(run.get("run_name", run["name"]), []).append(run)
    return chosen


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def seconds(run):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run.get("time_unit", "ns")]
    return run["real_time"] * scale


def ratio(a, b):
    return f"{a / b:.2f}" if b > 0 else "n/a"


def verdict(value, limit):
    if limit is None:
        return "no target"
    return f"{'meets' if value <= limit else 'misses'} ≤ {limit}"


def main():
    (figures_path, stages_path, flat_path, flat_tmpfs_path, step_up_path, record_copy_path,
     results_path) = sys.argv[1:8]
    settings = dict(argument.split("=", 1) for argument in sys.argv[8:])
    figures = read_figures(figures_path)

    def value(name):
        return float(figures[name][0])

    lines = [
        "# Performance of the QEL V6.2plus upgrade",
        "",
        f"Written by `scripts/bench.sh` on {datetime.date.today().isoformat()}: a plus edition of "
        f"{settings['mb']} MiB ({settings['files']} files, {int(settings['bytes']):,} bytes; about half "
        "text-like, half random), "
        f"{settings['rounds']} rounds of every timing, medians shown.",
        "",
        "All figures are warm: page caches cannot be dropped here, so the inputs are in memory; before",
        "each timed run the writes of the run before are flushed with `sync`. The scratch directory",
        f"({settings['scratch']}) is on the disk below. Other work on the machine shows in the load.",
        "",
        "## Machine",
        "",
        "| | |",
        "|---|---|",
    ]
    for key, text in machine(settings["scratch"]).items():
        lines.append(f"| {key} | {text} |")
    lines += [
        f"| load average before / after | {settings['load_before']} / {settings['load_after']} |",
        "",
        "## The whole upgrade beside unzip and cp",
        "",
        "(1) is the real `upgr62.exe` in tmux at 80 × 25, keys sent with send-keys: the time from the",
        "\"y\" of the disk-space question to the durable end (payload, decoding, pkunzip, container,",
        "deletions, the success box, the plus files synced, `qel.vrs` renamed into place and synced).",
        "(2) is `unzip -q -o` of one ZIP (deflate, made by `zip -r`) of the same plus files, then `sync`;",
        "(3) is `cp -r` of them, then `sync`. (4) is the four-write floor: the bytes of qel62pls.cod,",
        "qel62pls.zip, qel62pls.cab and the plus files written with one large sequential write each",
        "(`dd`), the three temporaries removed, then `sync`. The four run in a rotating order in every",
        f"round ({settings['rounds']} rounds an edition); medians, every round below.",
        "",
        "| edition | (1) upgrade | (2) unzip + sync | (3) cp + sync | (4) floor | (1)/(2) | (1)/(3) | (1)/(4) | targets |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    editions = [("main", f"{settings['mb']} MiB"), ("small", "8,000 small files + 4 large"),
                ("flat", "files of 2 KiB in one directory")]
    every_round = []
    for key, label in editions:
        if f"{key}_upgrade_median" not in figures:
            continue
        up, uz, cp = value(f"{key}_upgrade_median"), value(f"{key}_unzip_median"), value(f"{key}_cp_median")
        floor = value(f"{key}_floor_median")
        targets = [f"÷ unzip: {verdict(up / uz, 0.5)}"]
        if key == "main":
            targets.append(f"÷ cp: {verdict(up / cp, 2.5)}")
        size = f"{int(value(key + '_files')):,} files, {value(key + '_bytes') / (1 << 20):.0f} MiB"
        lines.append(f"| {label} ({size}) | {up:.2f} s | {uz:.2f} s | {cp:.2f} s | {floor:.2f} s | "
                     f"{ratio(up, uz)} | {ratio(up, cp)} | {ratio(up, floor)} | {'; '.join(targets)} |")
        every_round.append(f"| {label} | {figures[key + '_upgrade_all'][0]} | {figures[key + '_box_all'][0]} | "
                           f"{figures[key + '_unzip_all'][0]} | {figures[key + '_cp_all'][0]} | "
                           f"{figures[key + '_floor_all'][0]} |")
    unattended = [(key, label) for key, label in editions if f"{key}_unattended_median" in figures]
    if unattended:
        lines += [
            "",
            "(5) is the unattended upgrade, `./upgr62.exe --unattended` from its start to its end (the same",
            "steps and the same durable end, without screens), in the same rounds as (1):",
            "",
            "| edition | (1) upgrade on the screens | (5) unattended | (5)/(1) | target |",
            "|---|---|---|---|---|",
        ]
        for key, label in unattended:
            up, un = value(f"{key}_upgrade_median"), value(f"{key}_unattended_median")
            lines.append(f"| {label} | {up:.2f} s | {un:.2f} s | {ratio(un, up)} | no slower: "
                         f"{verdict(un / up, 1.05)} |")
            every_round.append(f"| {label}, (5) unattended | {figures[key + '_unattended_all'][0]} | | | | |")
    if "main_upgrade_median" in figures and "small_upgrade_median" in figures:
        growth = value("main_upgrade_median") / value("small_upgrade_median")
        bytes_growth = value("main_bytes") / value("small_bytes")
        lines += [
            "",
            f"From the small-files edition to the main one the bytes grow {bytes_growth:.2f}× and the upgrade's "
            f"time {growth:.2f}× (target at most 4.4× for 256 MiB to 1 GiB: "
            f"{'meets' if growth <= 4.4 else 'misses'}).",
        ]
    lines += [
        "",
        "Every round, in seconds:",
        "",
        "| edition | (1) to the durable end | (1) to the success box | (2) | (3) | (4) |",
        "|---|---|---|---|---|---|",
    ] + every_round
    if "main_cpu_ticks" in figures:
        ticks = figures["main_cpu_ticks"][0].split()
        lines += [
            "",
            f"CPU of the installer in round 1 of the main edition, in clock ticks of 10 ms: its own "
            f"{ticks[0]} user + {ticks[1]} system; the programs it ran (pkunzip) {ticks[2]} user + "
            f"{ticks[3]} system.",
        ]
    lines += [
        "",
        "| memory | peak resident |",
        "|---|---|",
        f"| upgr62.exe itself, the largest over the three editions (VmHWM) | {value('upgrade_rss_kib') / 1024:.1f} MiB "
        f"(target < 16 MiB: {'meets' if value('upgrade_rss_kib') < 16 * 1024 else 'misses'}) |",
        f"| upgr62.exe itself, 32 MiB edition (VmHWM) | {value('small_upgrade_rss_kib') / 1024:.1f} MiB |",
        f"| largest of upgr62.exe and the programs it ran (pkunzip) | "
        f"{value('upgrade_children_rss_kib') / 1024:.1f} MiB |",
        f"| unzip -o, for comparison | {value('unzip_rss_kib') / 1024:.1f} MiB |",
        "",
        "",
        "## The stages one by one",
        "",
        "`bench_upgrade_stages_bench` in tmux, the decoder's progress box on the terminal as in the",
        f"installer; {settings['stage_rounds']} repetitions, each stage and its comparison in the same",
        "repetition, in alternating order; medians.",
        "",
        "| stage | median | MB/s | CPU | beside | its median | ratio | target |",
        "|---|---|---|---|---|---|---|---|",
    ]
    stages = repetitions(stages_path)
    every = []
    for prefix, stage, beside, limit in STAGE_ROWS:
        runs = next((r for n, r in stages.items() if n.startswith(prefix)), None)
        if not runs:
            lines.append(f"| {stage} | not measured | | | {beside} | | | |")
            continue
        stage_seconds = median([seconds(run) for run in runs])
        tool_seconds = median([run["tool_s"] for run in runs])
        megabytes = median([run["MB_per_s"] for run in runs])
        cpu = median([run["stage_cpu_s"] for run in runs])
        lines.append(
            f"| {stage} | {stage_seconds:.3f} s | {megabytes:.0f} | {cpu:.3f} s | "
            f"{beside} | {tool_seconds:.3f} s | {ratio(stage_seconds, tool_seconds)} | "
            f"{verdict(stage_seconds / tool_seconds, limit)} |")
        stage_times = " ".join(f"{seconds(run):.3f}" for run in runs)
        tool_times = " ".join(f"{run['tool_s']:.3f}" for run in runs)
        every.append(f"| {stage} | {stage_times} | {tool_times} |")
    def flat_text(path):
        flat = next((runs for name, runs in repetitions(path).items()
                     if name.startswith("BM_ContainerExtractionBesideCpR")), None)
        if not flat:
            return "not measured"
        flat_stage = median([seconds(run) for run in flat])
        flat_tool = median([run["tool_s"] for run in flat])
        return (f"{flat_stage:.3f} s beside {flat_tool:.3f} s for `cp -r` "
                f"(ratio {ratio(flat_stage, flat_tool)})")

    lines += [
        "",
        f"Container extraction of the {int(value('flat_files')) - 1:,} files of 2 KiB in one directory (and "
        "qel.mgm; names that must be",
        f"matched but for case against every entry there; target 1.2 × `cp -r`): on the scratch disk "
        f"{flat_text(flat_path)}; on a tmpfs {flat_text(flat_tmpfs_path)}.",
        "",
        "System calls a new file there (`strace -c -f`, counted once, not timed; target at most 10):",
        "",
        "| program | calls a file | of which |",
        "|---|---|---|",
        f"| container extraction | {figures['container_calls_per_file'][0]} | {figures['container_calls_list'][0]} |",
        f"| cp -r | {figures['cp_calls_per_file'][0]} | {figures['cp_calls_list'][0]} |",
    ]
    if "recycle_mb" in figures:
        lines += [
            "",
            f"Handing a finished temporary's pages back (`bench/recycled_pages.py`, {figures['recycle_mb'][0]} MiB,",
            "the size of qel62pls.cod: a temporary written, then the next file written beside it, the",
            "temporary removed and everything synced; kept, or written back and dropped with",
            "`fdatasync` and `posix_fadvise(DONTNEED)` before the next file):",
            "",
            "| where | kept | handed back | every round (kept; handed back) | pays |",
            "|---|---|---|---|---|",
        ]
        for where in ("disk", "tmpfs"):
            if f"recycle_{where}_kept_median" not in figures:
                lines.append(f"| {where} | not measured | | | |")
                continue
            kept, back = value(f"recycle_{where}_kept_median"), value(f"recycle_{where}_handed_back_median")
            lines.append(f"| {where} | {kept:.3f} s | {back:.3f} s | {figures[f'recycle_{where}_kept_all'][0]}; "
                         f"{figures[f'recycle_{where}_handed_back_all'][0]} | {'yes' if back < kept else 'no'} |")
    lines += [
        "",
        f"Memory stalls (allocstall and compact_stall of /proc/vmstat, a process stopped to reclaim or",
        f"compact memory): {figures['rounds_memory_stalls'][0]} during the rounds above, "
        f"{figures['stages_memory_stalls'][0]} during the stages.",
        "",
        "Every repetition, in seconds (stage, then its comparison):",
        "",
        "| stage | the stage | beside it |",
        "|---|---|---|",
    ] + every
    lines += [
        "",
        "## Start-up and waiting",
        "",
        "Start-up: from the start of the process (its shell's clock just before exec) to the first full",
        "frame in tmux (capture-pane polled until \"Your choice:\" shows, or whiptail's \"<Ok>\"), 5 runs.",
        "",
        "| measure | median | every run |",
        "|---|---|---|",
        f"| upgr62.exe to the menu | {value('startup_ms_median'):.1f} ms | {figures['startup_all'][0]} |",
        f"| whiptail --msgbox | {value('whiptail_ms_median'):.1f} ms | {figures['whiptail_all'][0]} |",
        "",
        "CPU time (utime + stime from /proc/PID/stat, ticks of 10 ms) used while waiting for a key, target 0:",
        "",
        "| wait | ticks in 10 s |",
        "|---|---|",
        f"| at the menu | {figures['idle_menu_ticks'][0]} |",
        f"| in the disk-space question box | {figures['idle_question_ticks'][0]} |",
        "",
        "## Hot loops (Google Benchmark)",
        "",
        "| benchmark | time | throughput | counters |",
        "|---|---|---|---|",
    ]
    for path in (step_up_path, record_copy_path):
        for name, run in benchmarks(path).items():
            throughput = run.get("bytes_per_second")
            throughput = f"{throughput / 1e9:.2f} GB/s" if throughput else ""
            counters = ", ".join(
                f"{key} {run[key]:.3g}" for key in sorted(run)
                if key.endswith(("_per_s", "_time_per_copy_time")) and key != "bytes_per_second")
            lines.append(f"| {name} | {run['real_time']:.3g} {run.get('time_unit', 'ns')} | {throughput} | {counters} |")
    lines += [
        "",
        "## Making the inputs (not part of the upgrade)",
        "",
        f"`zip -r` of the plus files: {value('zip_seconds'):.1f} s, {int(value('zip_bytes')):,} bytes; "
        f"`zip -r -1`: {value('zip_fast_seconds'):.1f} s.",
        "",
        "| measure | value | target |",
        "|---|---|---|",
        f"| `upgr62-pack build` | {value('pack_seconds'):.1f} s, an installer of "
        f"{int(value('installer_bytes')):,} bytes | |",
        f"| build / `zip -r -1` | {ratio(value('pack_seconds'), value('zip_fast_seconds'))} | "
        f"{verdict(value('pack_seconds') / value('zip_fast_seconds'), 0.5)} |",
        f"| peak resident memory of the build | {value('pack_rss_kib') / 1024:.0f} MiB | "
        f"{'meets' if value('pack_rss_kib') < 64 * 1024 else 'misses'} < 64 MiB |",
        "",
        "Peak resident memory of the packer, which streams (aim: under 64 MiB): "
        f"build {value('pack_build_peak_rss') / 1024:.1f} MiB, verify {value('pack_verify_peak_rss') / 1024:.1f} MiB, "
        f"contents {value('pack_contents_peak_rss') / 1024:.1f} MiB.",
        "",
        MARKER,
    ]

    kept = ""
    if os.path.exists(results_path):
        with open(results_path, encoding="utf-8") as old:
            text = old.read()
        if MARKER in text:
            kept = text.split(MARKER, 1)[1]
    with open(results_path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + kept if kept else "\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
