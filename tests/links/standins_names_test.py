#!/usr/bin/env python3
"""The stand-in table names each stand-in by its own name, whatever its
declaration looks like (a function pointer used to be listed as "void")."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))

import standins  # noqa: E402


class SymbolNames(unittest.TestCase):
    def test_each_kind_of_declaration(self):
        cases = [
            ("void (*g_BootHostGraphicsOptions)(int geometry, int antialiasing, int filtering);",
             "g_BootHostGraphicsOptions"),
            ("void (* g_BootHostHdOptions )(int, const char*);", "g_BootHostHdOptions"),
            ("int32_t Render_SetObjectAnim(RenderObjectEntity*, RenderObjectEntity*, int32_t) { return 0; }",
             "Render_SetObjectAnim"),
            ("void Lumo_SetHook(void (*hook)(int)) {}", "Lumo_SetHook"),
            ("int32_t* Boot_StoreTableEntry(uint32_t mask, int32_t value) {", "Boot_StoreTableEntry"),
            ("PadPacket g_PadPackets[2];", "g_PadPackets"),
            ("extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd108 = {};", "g_FieldFxTaskProgramCmd108"),
            ("Combatant* g_ActiveActor;", "g_ActiveActor"),
        ]
        for decl, name in cases:
            with self.subTest(decl=decl):
                self.assertEqual(standins.symbol_of(decl), name)


if __name__ == "__main__":
    unittest.main()
