// No unit was read: Error at 0x168 (Def: 0x166, Tag="*"(0x2A)): Wrong block size 7
