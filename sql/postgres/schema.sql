-- The airline register, PostgreSQL. Identifiers are unquoted, so the server keeps them in
-- lower case; the program matches column names without regard to letter case.
-- The text columns use the database's own (deterministic) collation, so LIKE, ILIKE and
-- ORDER BY work for every client. The program's search by city ignores letter case and
-- keeps accents, as the office SQL Server compares (Latin1_General_CI_AS), by asking
--   lower(translate(cidadeSede, '<capitals>', '<small letters>')) = lower(translate($1, ...))
-- with the Windows-1252 capitals outside ASCII and their small letters (lower() alone
-- folds them only when the database's LC_CTYPE is a UTF-8 locale, not under C); the
-- expression index below, the same expression, serves that search.
CREATE TABLE CadastroCompanhiaAerea2 (
    id INT NOT NULL PRIMARY KEY,
    codigo INT,
    cidadeSede VARCHAR(100),
    aeroportoSede VARCHAR(100),
    quantidadeDeAvioes INT
);
CREATE INDEX CadastroCompanhiaAerea2_codigo ON CadastroCompanhiaAerea2 (codigo);
CREATE INDEX CadastroCompanhiaAerea2_cidadeSede ON CadastroCompanhiaAerea2 (lower(translate(cidadeSede, 'ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŠŒŽŸ', 'àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþšœžÿ')));
