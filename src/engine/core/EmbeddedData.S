/* Data files built into the program: the creation script of a new database and the
   public reference data it is filled from. */
    .section .rodata
    .balign 16
    .global halvern_schema_sql
halvern_schema_sql:
    .incbin SCHEMA_SQL_PATH
    .global halvern_schema_sql_end
halvern_schema_sql_end:
    .byte 0
    .balign 16
    .global halvern_geocoding
halvern_geocoding:
    .incbin GEOCODING_PATH
    .global halvern_geocoding_end
halvern_geocoding_end:
    .byte 0
    .balign 16
    .global halvern_carrier
halvern_carrier:
    .incbin CARRIER_PATH
    .global halvern_carrier_end
halvern_carrier_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
