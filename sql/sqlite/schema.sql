-- The airline register, SQLite.
-- "INT NOT NULL PRIMARY KEY" (not "INTEGER PRIMARY KEY", which would be the row id): a row
-- without an id is refused and a clashing id is refused on saving.
CREATE TABLE IF NOT EXISTS CadastroCompanhiaAerea2 (
    id INT NOT NULL PRIMARY KEY,
    codigo INT,
    cidadeSede VARCHAR(100),
    aeroportoSede VARCHAR(100),
    quantidadeDeAvioes INT
);
CREATE INDEX IF NOT EXISTS CadastroCompanhiaAerea2_codigo ON CadastroCompanhiaAerea2 (codigo);
CREATE INDEX IF NOT EXISTS CadastroCompanhiaAerea2_cidadeSede ON CadastroCompanhiaAerea2 (cidadeSede);
