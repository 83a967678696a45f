-- The airline register, SQL Server (run with tsql -H 127.0.0.1 -p 1433 -U sa < schema.sql).
-- The text columns are single-byte (code page 1252) through the Latin1 collation.
IF DB_ID(N'bd_tavrelo_v2.0.0.9') IS NULL
    CREATE DATABASE [bd_tavrelo_v2.0.0.9];
GO
USE [bd_tavrelo_v2.0.0.9];
GO
CREATE TABLE dbo.CadastroCompanhiaAerea2 (
    id INT NOT NULL PRIMARY KEY,
    codigo INT NULL,
    cidadeSede VARCHAR(100) COLLATE Latin1_General_CI_AS NULL,
    aeroportoSede VARCHAR(100) COLLATE Latin1_General_CI_AS NULL,
    quantidadeDeAvioes INT NULL
);
CREATE INDEX CadastroCompanhiaAerea2_codigo ON dbo.CadastroCompanhiaAerea2 (codigo);
CREATE INDEX CadastroCompanhiaAerea2_cidadeSede ON dbo.CadastroCompanhiaAerea2 (cidadeSede);
GO
