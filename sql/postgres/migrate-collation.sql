-- Moves a register made before its text columns ignored letter case onto the collation of
-- schema.sql. Run it once, as the owner of the table, in the register database:
--   psql -h SERVER -U OWNER -d bd_tavrelo_v2.0.0.9 -f migrate-collation.sql
-- Every row stays as it is. Changing the columns collation rebuilds the index on
-- cidadeSede in the same transaction, which holds the table locked for the time it takes
-- (3 s for a million rows). Running it again changes nothing.
BEGIN;
CREATE COLLATION IF NOT EXISTS cadastro_ci_as (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
ALTER TABLE CadastroCompanhiaAerea2
    ALTER COLUMN cidadeSede TYPE VARCHAR(100) COLLATE cadastro_ci_as,
    ALTER COLUMN aeroportoSede TYPE VARCHAR(100) COLLATE cadastro_ci_as;
ANALYZE CadastroCompanhiaAerea2;
COMMIT;
