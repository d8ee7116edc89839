#!/usr/bin/env python3
"""Runs the catalogue generator on the miniature catalogue of fixtures/good/, with the files of one
case under fixtures/bad/ put in place of their namesakes.

    gen_l10n_case.py GENERATOR FIXTURES CASE

CASE "good" must generate; any other case must be refused with every line of its expect.txt in the
generator's message.
"""
import os
import shutil
import subprocess
import sys
import tempfile

GOOD_TOTALS = "11,5,6"


def main(generator, fixtures, case):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        shutil.copytree(os.path.join(fixtures, "good"), data)
        expected = []
        if case != "good":
            case_dir = os.path.join(fixtures, "bad", case)
            for name in os.listdir(case_dir):
                if name == "expect.txt":
                    with open(os.path.join(case_dir, name), encoding="utf-8") as f:
                        expected = [line.rstrip("\n") for line in f if line.strip()]
                else:
                    shutil.copy(os.path.join(case_dir, name), os.path.join(data, name))
            if not expected:
                return f"{case}: expect.txt lists nothing"
        out = os.path.join(tmp, "out")
        run = subprocess.run([sys.executable, generator, "--data", data, "--out", out,
                              "--expect-totals", GOOD_TOTALS],
                             capture_output=True, text=True, encoding="utf-8")
        message = run.stdout + run.stderr
        print(message, end="")
        if case == "good":
            if run.returncode != 0:
                return "the good catalogue was refused"
            with open(os.path.join(out, "app_localizations_zh_tw.h"), encoding="utf-8") as f:
                header = f.read()
            # Traditional Chinese inherits what it shares with Simplified Chinese.
            if " accept()" in header or " tmplJoined(" in header or " tmplBusy(" not in header:
                return "app_localizations_zh_tw.h overrides the wrong messages"
            return 0
        if run.returncode == 0:
            return f"{case}: the generator accepted faulty data"
        missing = [e for e in expected if e not in message]
        if missing:
            return f"{case}: the refusal does not say: {missing}"
        return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
