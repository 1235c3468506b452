#!/usr/bin/env python3
"""Records what the runner does on a fixed set of generated trees, so two builds can be compared.

  scripts/compare-runs.py record BUILD_DIR OUT_DIR   run every case with BUILD_DIR's runner, write OUT_DIR
  scripts/compare-runs.py diff OUT_A OUT_B           compare two recordings; non-zero when they differ

Each case keeps the exit code, the console output (progress redraws dropped, times blanked), the saved
rows of every table (times, ticks and secrets blanked, rows sorted) and the HTML report (times blanked).
Local runs use BUILD_DIR/tools/deruravad_cli; cloud runs use BUILD_DIR/tests/tools/fake_cloud_runner,
which serves a generated account on a loopback fake provider.
"""
import filecmp
import os
import random
import re
import shutil
import sqlite3
import struct
import subprocess
import sys
import zlib

VOLATILE_COLUMNS = {"scan_tick", "page_cursor", "last_seen_tick", "elapsed_ms", "secret_blob", "secret_version"}
PROGRESS = re.compile(r"^(Scanning files|Scanning|[A-Za-z ]*Progress): ")
FIXED_MTIME = 1_700_000_000


def write(path, data, mtime=FIXED_MTIME):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def picture(seed, shift=0):
    rnd = random.Random(seed)
    blobs = [(rnd.randrange(160), rnd.randrange(160), rnd.randrange(20, 60),
              [rnd.randrange(256) for _ in range(3)]) for _ in range(6)]
    base = [rnd.randrange(256) for _ in range(3)]
    def pixel(x, y):
        c = [(base[i] + x * (i + 1) // 3 + y // 2) % 256 for i in range(3)]
        for bx, by, r, col in blobs:
            if (x - bx) ** 2 + (y - by) ** 2 < r * r:
                c = col
        return [min(255, max(0, v + shift)) for v in c]
    return png(160, 160, pixel)


def make_files_tree(root):
    rnd = random.Random(7)
    unique = [bytes(rnd.randrange(256) for _ in range(rnd.choice([0, 1, 10, 700, 5000, 70000]))) for _ in range(40)]
    for i, data in enumerate(unique):
        folder = ["a", "b", "a/deep/er", "c d", "ünï", "back\\slash"][i % 6]
        write(os.path.join(root, folder, f"file{i}.bin"), data)
        if i % 3 == 0:
            write(os.path.join(root, "copies", f"copy{i}.bin"), data)
        if i % 5 == 0:
            write(os.path.join(root, "b", "more", f"again{i}.BIN"), data)
    big = bytes(rnd.randrange(256) for _ in range(1 << 20))
    write(os.path.join(root, "big", "one.dat"), big)
    write(os.path.join(root, "big", "two.dat"), big)
    write(os.path.join(root, "big", "near.dat"), big[:-1] + bytes([big[-1] ^ 1]))
    write(os.path.join(root, ".hidden", "h.bin"), unique[3])
    write(os.path.join(root, "a", ".dot.bin"), unique[3])
    for name in ("left", "right"):  # two equal folders
        for j in range(3):
            write(os.path.join(root, "twins", name, f"t{j}.txt"), f"twin content {j}\n".encode())
    os.symlink(os.path.join(root, "a", "file0.bin"), os.path.join(root, "link-to-file0.bin"))
    for folder, _, _ in os.walk(root):
        os.utime(folder, (FIXED_MTIME, FIXED_MTIME))


def make_images_tree(root):
    for seed in range(6):
        write(os.path.join(root, f"p{seed}.png"), picture(seed))
        if seed % 2 == 0:
            write(os.path.join(root, "edited", f"p{seed}-bright.png"), picture(seed, 12))
    src = os.path.join(root, "p1.png")
    for target, args in ((os.path.join(root, "jpeg", "p1.jpg"), ["copy", src, "{}[Q=70]"]),
                         (os.path.join(root, "small", "p1-half.png"), ["resize", src, "{}", "0.5"])):
        os.makedirs(os.path.dirname(target), exist_ok=True)
        subprocess.run(["vips"] + [a.format(target) for a in args], check=True)
        os.utime(target, (FIXED_MTIME, FIXED_MTIME))
    write(os.path.join(root, "broken.jpg"), b"\xff\xd8\xff not a picture")
    write(os.path.join(root, "notes.txt"), b"not an image\n")


def cases(work, model):
    files, images = os.path.join(work, "files"), os.path.join(work, "images")
    def local(name, *args, db=None, report=True):
        db = db or os.path.join(work, name + ".db")
        argv = list(args) + ["--db", db, "--log-dir", os.path.join(work, "logs", name)]
        if report:
            argv += ["--report", os.path.join(work, name + ".html")]
        return name, "local", argv, db
    roots = '[{"root_id":"root","root_path":"/","display_name":"Root","is_root":true}]'
    def cloud(name, provider, *args):
        db = os.path.join(work, name + ".db")
        argv = ["--provider", provider, "--copy-db", db, "--"] + list(args)
        return name, "cloud", argv, db
    def cloud_run(name, provider, mode):
        return cloud(name, provider, "--mode", mode, "--source-type", "cloud", "--cloud-provider", provider,
                     "--cloud-account", "{account}", "--cloud-roots-json", roots, "--db", "{db}",
                     "--report", os.path.join(work, name + ".html"), "--log-dir", os.path.join(work, "logs", name),
                     "--cache-dir", os.path.join(work, "cache", name), "--model", model)
    shared_db = os.path.join(work, "twice.db")
    return [
        ("help", "local", ["--help"], None),
        ("no-arguments", "local", [], None),
        ("bad-mode", "local", ["--mode", "bogus", "--root", files], None),
        ("bad-threshold", "local", ["--mode", "similar", "--threshold", "abc", "--root", images], None),
        ("unknown-option", "local", ["--mode", "duplicate", "--root", files, "--no-such-option", "1"], None),
        local("missing-root", "--mode", "duplicate", "--root", os.path.join(work, "nope")),
        ("report-is-db", "local", ["--mode", "duplicate", "--root", files, "--db", os.path.join(work, "rdb.db"),
                                   "--report", os.path.join(work, "rdb.db")], os.path.join(work, "rdb.db")),
        local("duplicate", "--mode", "duplicate", "--root", files),
        local("duplicate-twice-1", "--mode", "duplicate", "--root", files, db=shared_db),
        local("duplicate-twice-2", "--mode", "duplicate", "--root", files, "--hash-threads", "1", db=shared_db),
        local("duplicate-size-limits", "--mode", "duplicate", "--root", files, "--min-file-size-kb", "1",
              "--max-file-size-mb", "0"),
        local("duplicate-hidden", "--mode", "duplicate", "--root", files, "--ignore-hidden", "0"),
        local("duplicate-formats", "--mode", "duplicate", "--root", files, "--file-format-mode", "0",
              "--file-format-text", "bin,dat"),
        local("folders", "--mode", "duplicate", "--root", files, "--file-type-filter", "32"),
        local("images-only", "--mode", "duplicate", "--root", images, "--file-type-filter", "2"),
        local("two-roots", "--mode", "duplicate", "--root", os.path.join(files, "a"), "--root",
              os.path.join(files, "copies")),
        local("similar", "--mode", "similar", "--root", images, "--model", model, "--cache-dir",
              os.path.join(work, "cache", "similar")),
        local("similar-tight", "--mode", "similar", "--root", images, "--model", model, "--threshold", "0.95",
              "--cache-dir", os.path.join(work, "cache", "similar-tight")),
        cloud_run("cloud-dropbox-duplicate", "dropbox", "duplicate"),
        cloud_run("cloud-onedrive-duplicate", "onedrive", "duplicate"),
        cloud_run("cloud-dropbox-similar", "dropbox", "similar"),
        cloud("cloud-accounts-list", "dropbox", "cloud", "accounts", "list"),
        cloud("cloud-status", "onedrive", "cloud", "status", "--provider", "onedrive", "--account-id", "{account}"),
    ]


BUILD = "/nonexistent"


def normalize(text, work):
    text = text.replace("\r", "\n").replace(work, "{work}").replace(BUILD, "{build}")
    text = re.sub(r"/[^\s'\"<>]*/dptest-[A-Za-z0-9]{6}", "{appdata}", text)
    text = re.sub(r"127\.0\.0\.1:\d+", "127.0.0.1:{port}", text)
    text = re.sub(r"\b20\d{6}\b", "{date}", text)
    text = re.sub(r"\b\d{4}-\d\d-\d\d[ T]\d\d:\d\d:\d\d(\.\d+)?Z?\b", "{time}", text)
    text = re.sub(r"\b\d+(\.\d+)? ?ms\b", "{ms}", text)
    text = re.sub(r"(Elapsed|Throughput): .*", r"\1: {x}", text)
    text = re.sub(r"\b(\w+_us(_min|_max)?|\w+_peak)=\d+", r"\1=N", text)
    return text


def console(text, work):
    lines = [l for l in normalize(text, work).split("\n") if l.strip() and not PROGRESS.match(l)]
    return "\n".join(lines) + "\n"


def dump_db(path, work):
    out = []
    con = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    tables = [r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")]
    out.append("user_version " + str(con.execute("PRAGMA user_version").fetchone()[0]))
    for sql, in con.execute("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type, name"):
        out.append(sql)
    # Cloud rows are numbered in the order listings arrive (several at once): name them by provider id.
    cloud_ids, cloud_sessions = {}, set()
    if "cloud_files" in tables:
        cloud_ids = {i: f"cloud:{f}" for i, f in con.execute("SELECT id, file_id FROM cloud_files")}
    if "scan_sessions" in tables:
        cloud_sessions = {s for s, in con.execute("SELECT session_id FROM scan_sessions WHERE source_type='cloud'")}
    renamed = {("cloud_files", "id"), ("result_group_items", "entity_file_id"), ("result_groups", "cover_file_id")}
    for table in tables:
        cols = [r[1] for r in con.execute(f'PRAGMA table_info("{table}")')]
        keep = ", ".join("NULL" if c in VOLATILE_COLUMNS or c.endswith("_at") else f'"{c}"' for c in cols)
        rows = []
        for row in con.execute(f'SELECT {keep} FROM "{table}"'):
            row = list(row)
            cloud_row = table == "cloud_files" or ("session_id" in cols and row[cols.index("session_id")] in cloud_sessions)
            for i, c in enumerate(cols):
                if cloud_row and (table, c) in renamed:
                    row[i] = cloud_ids.get(row[i], row[i])
            rows.append(repr(tuple(row)))
        out.append(f"== {table} ({len(rows)} rows)")
        out.extend(sorted(rows))
    con.close()
    return normalize("\n".join(out), work) + "\n"


def record(build, out):
    global BUILD
    build, out = os.path.abspath(build), os.path.abspath(out)
    BUILD = build
    runner = os.path.join(build, "tools", "deruravad_cli")
    cloud_runner = os.path.join(build, "tests", "tools", "fake_cloud_runner")
    model = os.path.join(build, "tools", "models", "model1.onnx")
    for program in (runner, cloud_runner, model):
        if not os.path.exists(program):
            sys.exit(f"compare-runs: {program} is missing (build deruravad_cli and fake_cloud_runner)")
    shutil.rmtree(out, ignore_errors=True)
    work = os.path.join(out, "work")
    make_files_tree(os.path.join(work, "files"))
    make_images_tree(os.path.join(work, "images"))
    env = dict(os.environ, TMPDIR=os.path.join(out, "tmp"))
    os.makedirs(env["TMPDIR"])
    for name, kind, argv, db in cases(work, model):
        program = runner if kind == "local" else cloud_runner
        run = subprocess.run([program] + argv, capture_output=True, text=True, errors="replace",
                             cwd=work, env=env, timeout=600)
        stderr = "\n".join(l for l in run.stderr.split("\n") if not l.startswith("appdata="))
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write(f"exit {run.returncode}\n== stdout\n{console(run.stdout, work)}== stderr\n{console(stderr, work)}")
        if db and os.path.exists(db):
            with open(os.path.join(out, name + ".rows"), "w") as f:
                f.write(dump_db(db, work))
        report = os.path.join(work, name + ".html")
        if os.path.exists(report):
            with open(report, errors="replace") as f:
                html = normalize(f.read().replace("><", ">\n<"), work)
            with open(os.path.join(out, name + ".report"), "w") as f:
                f.write(html)
        print(f"{name}: exit {run.returncode}")


def diff(a, b):
    names = sorted(n for n in set(os.listdir(a)) | set(os.listdir(b)) if os.path.splitext(n)[1] in (".txt", ".rows", ".report"))
    bad = 0
    for name in names:
        pa, pb = os.path.join(a, name), os.path.join(b, name)
        if not (os.path.exists(pa) and os.path.exists(pb)):
            print(f"only in {'A' if os.path.exists(pa) else 'B'}: {name}")
            bad += 1
        elif not filecmp.cmp(pa, pb, shallow=False):
            print(f"differs: {name}")
            subprocess.run(["diff", "-u", pa, pb])
            bad += 1
    print(f"{len(names) - bad} of {len(names)} recordings identical")
    return 1 if bad else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "record":
        record(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "diff":
        sys.exit(diff(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(__doc__)
