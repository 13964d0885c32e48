#!/usr/bin/env python3
"""Tests of check_layers.py on small source trees written for each case."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


def faults_of(files):
    """The faults the check finds in a tree of the given files (path under src/ -> text)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as stream:
                stream.write(text)
        return check_layers.check(os.path.join(root, "src"))


# base at the bottom, dbm and model above it; model includes and names base.
SOUND = {
    "base/CMakeLists.txt": "vaskel_subsystem(base)\n",
    "base/word.h": "#pragma once\n",
    "dbm/CMakeLists.txt": "vaskel_subsystem(dbm DEPENDS vaskel_base)\n",
    "dbm/zone.h": '#include "base/word.h"\n',
    "model/CMakeLists.txt": "# The model.\nvaskel_subsystem(model\n  DEPENDS vaskel_base\n  TEST_DEPENDS vaskel_dbm)\n",
    "model/system/system.h": '#include "base/word.h"\n#include "model/state.h"\n',
    "model/system/system.cpp": '#include "model/system/system.h"\n',
    "model/state.h": "#pragma once\n",
    "model/system/system_test.cpp": '#include "model/system/system.h"\n#include "dbm/zone.h"\n',
}


def tree(**changes):
    files = dict(SOUND)
    files.update({path.replace("__", "/").replace("_DOT_", "."): text for path, text in changes.items()})
    return files


class CheckLayersTest(unittest.TestCase):
    def test_a_sound_tree_passes(self):
        self.assertEqual(faults_of(SOUND), [])

    def test_an_include_from_a_lower_library_up_fails(self):
        faults = faults_of(tree(base__word_DOT_h='#include "model/state.h"\n'))
        self.assertIn("base/word.h: includes model/state.h, but model is above base", faults)

    def test_test_code_obeys_the_order_too(self):
        files = tree(dbm__zone_test_DOT_cpp='#include "dbm/zone_support.h"\n',
                     dbm__zone_support_DOT_h='#include "model/state.h"\n')
        files["dbm/CMakeLists.txt"] = "vaskel_subsystem(dbm DEPENDS vaskel_base TEST_DEPENDS vaskel_model)\n"
        self.assertIn("dbm/zone_support.h: includes model/state.h, but model is above dbm", faults_of(files))

    def test_an_include_of_a_library_not_named_fails(self):
        faults = faults_of(tree(model__state_DOT_h='#include "dbm/zone.h"\n'))
        self.assertEqual(faults, ["vaskel_model: includes dbm (as model/state.h does) but names no library of it"])

    def test_a_test_may_include_what_its_test_program_names(self):
        files = dict(SOUND)
        files["model/CMakeLists.txt"] = "vaskel_subsystem(model DEPENDS vaskel_base)\n"
        self.assertEqual(faults_of(files),
                         ["vaskel_model_tests: includes dbm (as model/system/system_test.cpp does) "
                          "but names no library of it"])
        self.assertEqual(faults_of(SOUND), [])

    def test_a_library_named_but_never_included_fails(self):
        files = tree(model__CMakeLists_DOT_txt="vaskel_subsystem(model DEPENDS vaskel_base vaskel_dbm)\n")
        self.assertEqual(faults_of(files), ["vaskel_model: names vaskel_dbm but includes nothing of dbm"])

    def test_naming_a_higher_library_fails(self):
        files = tree(dbm__CMakeLists_DOT_txt="vaskel_subsystem(dbm DEPENDS vaskel_base)\n"
                                             "target_link_libraries(vaskel_dbm PUBLIC vaskel_model)\n")
        self.assertIn("vaskel_dbm: names vaskel_model of model, which is above dbm", faults_of(files))

    def test_a_program_names_what_it_includes_and_may_sit_above_all(self):
        program = "vaskel_subsystem(dbm DEPENDS vaskel_base)\nadd_executable(zones main.cpp)\n"
        files = tree(dbm__CMakeLists_DOT_txt=program + "target_link_libraries(zones PRIVATE vaskel_dbm vaskel_model)\n",
                     dbm__main_DOT_cpp='#include "model/state.h"\n')
        self.assertEqual(faults_of(files), [])
        files["dbm/CMakeLists.txt"] = program + "target_link_libraries(zones PRIVATE vaskel_dbm)\n"
        self.assertEqual(faults_of(files), ["zones: includes model (as dbm/main.cpp does) but names no library of it"])

    def test_libraries_of_one_subsystem_include_each_other_freely(self):
        files = tree(model__parser__CMakeLists_DOT_txt="add_library(vaskel_model_parser STATIC ${sources})\n",
                     model__parser__grammar_DOT_h='#include "model/state.h"\n',
                     model__state_DOT_h='#include "model/parser/grammar.h"\n')
        self.assertEqual(faults_of(files), [])


if __name__ == "__main__":
    unittest.main()
