-- The airline register, PostgreSQL. Identifiers are unquoted, so the server keeps them in
-- lower case; the program matches column names without regard to letter case.
-- The text columns compare as the office SQL Server compares them (Latin1_General_CI_AS):
-- letter case ignored, accents kept. That is an ICU collation of strength level 2; it is
-- nondeterministic (texts that differ in case are equal), and a B-tree index on such a
-- column serves searches for equality. The server must be built with ICU (Debian's is).
CREATE COLLATION IF NOT EXISTS cadastro_ci_as (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
CREATE TABLE CadastroCompanhiaAerea2 (
    id INT NOT NULL PRIMARY KEY,
    codigo INT,
    cidadeSede VARCHAR(100) COLLATE cadastro_ci_as,
    aeroportoSede VARCHAR(100) COLLATE cadastro_ci_as,
    quantidadeDeAvioes INT
);
CREATE INDEX CadastroCompanhiaAerea2_codigo ON CadastroCompanhiaAerea2 (codigo);
CREATE INDEX CadastroCompanhiaAerea2_cidadeSede ON CadastroCompanhiaAerea2 (cidadeSede);
